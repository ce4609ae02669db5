// Writes the program's desktop entry: the [Desktop Entry] group of a template, and the
// program's commands as its actions, from the table the program itself answers to.
//
//   make_desktop_entry TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/commands.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_desktop_entry TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "make_desktop_entry: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string base((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << zin::desktopEntryWithActions(base, "zintara");
  if (!out.flush()) {
    std::fprintf(stderr, "make_desktop_entry: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

// What a back-end's entry calls: the program itself, and the two ways the world outside its
// windows reaches a running program.
#pragma once

#include "app/commands.h"

namespace zin {

// What the entry may choose of how the program ends.
struct ProgramOptions {
  // A save that fails on the menu's Exit is reported in a box; then the program keeps
  // running with its tray icon back (false), or ends all the same (true): a desktop session
  // has no other way to end a program whose settings file it cannot write.
  bool exitDespiteFailedSave = false;
};
extern ProgramOptions programOptions;

// The program: start, message loop, end. The caller has installed the platform; the
// result is the exit code.
int ZintaraMain();

// Carries out a command as choosing its menu item does; what it raises is shown in a box
// and the program goes on. Does nothing while no program runs.
void runProgramCommand(ProgramCommand command);

// Ends the program at the request of something outside it that no one may be there to
// answer (a signal, the session's end, another copy's --exit): the tray icon goes and the
// settings are saved, on the road of the private close message (exit code 0) or of the
// menu's Exit (255). A save that fails is told on stderr, not in a box, and the program
// ends all the same, with exit code 1. One asked for before the main form exists is made
// once the settings are loaded.
enum class EndRoad { Close, Exit };
void requestProgramEnd(EndRoad road = EndRoad::Close);

// The process is ending without the program's own end (its display went away): the
// settings are saved; a failure is told on stderr. Does nothing once the program has ended.
void saveSettingsBeforeAbruptEnd();

}  // namespace zin

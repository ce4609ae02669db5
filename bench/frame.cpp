/*
 * Loads PNG sprites from a directory into a table keyed by file stem, and redraws one sprite into
 * a reused 32-bit bitmap the same way the program's frame drawing does. It also pulls a sprite's
 * concatenated IDAT data out for inflate-only measurement. SpriteTable::load must come first. find
 * hands out views into the table's own byte vectors, so the table must outlive them. FrameDrawer
 * keeps its decoded image and bitmap across draws.
 */
#include "frame.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/frame_pipeline.h"

namespace zin::bench {

SpriteTable SpriteTable::load(const std::filesystem::path& dir) {
  SpriteTable table;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // The match is exact and case-sensitive, so a file named a.PNG is skipped.
    if (entry.path().extension() != ".png") continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    const std::string name = entry.path().stem().string();
    table.names_.push_back(name);
    table.byName_.emplace(name, std::move(bytes));
  }
  // A directory with no .png files is an error rather than an empty table.
  if (table.names_.empty()) throw std::runtime_error("No sprites in " + dir.string());
  // Sorting makes names() independent of the order in which the directory is iterated.
  std::sort(table.names_.begin(), table.names_.end());
  return table;
}

std::span<const std::uint8_t> SpriteTable::find(std::string_view name) const {
  const auto it = byName_.find(name);
  // An empty span means no sprite by that name, so draw also treats a zero-byte file as missing.
  if (it == byName_.end()) return {};
  return it->second;
}

void FrameDrawer::draw(const SpriteTable& sprites, std::string_view name) {
  const auto bytes = sprites.find(name);
  if (bytes.empty()) throw std::runtime_error("No sprite named " + std::string(name));
  sprite_.decode(bytes);
  const auto size =
      static_cast<std::size_t>(sprite_.width()) * static_cast<std::size_t>(sprite_.height()) * 4;
  // A bitmap of the same size is kept, as the platform keeps its frame bitmap.
  if (bits_.size() != size) bits_.resize(size);
  // The stride is four bytes per pixel, so a sprite 60 pixels wide has 240-byte rows.
  const BitmapView view{bits_.data(), sprite_.width(), sprite_.height(),
                        static_cast<std::ptrdiff_t>(sprite_.width()) * 4};
  copyColours(sprite_, view);
  if (sprite_.hasAlpha()) copyAlpha(view, sprite_);
  premultiply(view);
}

ZlibStream zlibStreamOf(std::span<const std::uint8_t> png) {
  PngImage image;
  image.decode(png);  // a sprite that does not decode is no benchmark
  const std::uint8_t type = image.header().colourType;
  // Colour type 6 gives 4 channels, 2 gives 3, 4 gives 2, and any other type is counted as 1.
  const int channels = type == 6 ? 4 : type == 2 ? 3 : type == 4 ? 2 : 1;
  ZlibStream stream;
  // Each scan line carries one filter byte, so a 60×60 sprite with four channels gives (240 + 1) ×
  // 60 = 14460 bytes.
  stream.inflatedSize = (static_cast<std::size_t>(image.width()) * channels + 1) *
                        static_cast<std::size_t>(image.height());
  // The walk starts past the 8-byte signature. Each chunk takes 12 bytes plus its length (length,
  // type, data, CRC), and the loop stops once fewer than 12 bytes remain.
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::size_t length = (std::size_t{png[pos]} << 24) | (std::size_t{png[pos + 1]} << 16) |
                               (std::size_t{png[pos + 2]} << 8) | std::size_t{png[pos + 3]};
    if (std::equal(png.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                   png.begin() + static_cast<std::ptrdiff_t>(pos + 8), "IDAT")) {
      const auto from = png.begin() + static_cast<std::ptrdiff_t>(pos + 8);
      // IDAT data is appended in file order, so chunks that split one zlib stream join up again.
      stream.data.insert(stream.data.end(), from, from + static_cast<std::ptrdiff_t>(length));
    }
    pos += 12 + length;
  }
  return stream;
}

}  // namespace zin::bench

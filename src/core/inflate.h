// Inflating a PNG's image data: one zlib stream, possibly spread over several chunks, into a
// buffer whose size the image header fixes. Two implementations share this interface: zlib's
// (every build) and libdeflate's (the Linux builds); the build chooses which one makeInflater()
// returns. Both give the same outcome and the same bytes for every input.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace zin {

enum class InflateResult {
  Full,      // the buffer holds the stream's first bytes; what the stream holds beyond is ignored
  Short,     // the stream ended, or its data ran out, before the buffer was full
  Invalid,   // the data is not a zlib stream where it was read
  NoMemory,  // no memory for the inflater's state
};

class Inflater {
 public:
  virtual ~Inflater() = default;

  // Inflates the stream made of `pieces`, in order, into `out`. As a stream read piece by piece
  // would be: once `out` is full no further piece is looked at, and the stream's Adler-32 is not
  // checked (a PNG's chunk CRCs already cover every byte of it).
  virtual InflateResult inflate(std::span<const std::span<const std::uint8_t>> pieces,
                                std::span<std::uint8_t> out) = 0;
};

// Null when there is no memory for the inflater's state.
std::unique_ptr<Inflater> makeInflater();  // the build's choice
std::unique_ptr<Inflater> makeZlibInflater();
std::unique_ptr<Inflater> makeLibdeflateInflater();  // only in builds with libdeflate

}  // namespace zin

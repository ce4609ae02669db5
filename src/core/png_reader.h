// A small PNG reader: what the program needs to show a sprite and nothing more.
//
// It decodes non-interlaced images of bit depth 8 in colour types 0 (grey), 2 (RGB),
// 3 (palette), 4 (grey + alpha) and 6 (RGBA) into an RGB plane and, when the image has
// an alpha channel, a separate alpha plane (rows from the top, one byte per pixel).
// Anything else, and every kind of damage, raises Error with a readable text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/inflate.h"

namespace zin {

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bitDepth = 0;
  std::uint8_t colourType = 0;
  std::uint8_t compression = 0;
  std::uint8_t filter = 0;
  std::uint8_t interlace = 0;

  bool hasAlpha() const { return colourType == 4 || colourType == 6; }
};

// A decoded image. Buffers and the inflater are kept between decodes so that a reader
// reused for every frame allocates only when an image is larger than any before it.
class PngImage {
 public:
  const PngHeader& header() const { return header_; }
  int width() const { return static_cast<int>(header_.width); }
  int height() const { return static_cast<int>(header_.height); }
  bool hasAlpha() const { return header_.hasAlpha(); }

  // Row r from the top: width × 3 bytes, red, green, blue.
  const std::uint8_t* colourRow(int r) const {
    return colour_.data() + static_cast<std::size_t>(r) * header_.width * 3;
  }
  // Row r from the top: width bytes, one alpha per pixel. Only when hasAlpha().
  const std::uint8_t* alphaRow(int r) const {
    return alpha_.data() + static_cast<std::size_t>(r) * header_.width;
  }

  // Replaces the content with the image in `bytes`; throws Error and leaves the image
  // empty (0 × 0) when the data is not a PNG this reader can show.
  void decode(std::span<const std::uint8_t> bytes);

 private:
  PngHeader header_;
  std::vector<std::uint8_t> colour_;
  std::vector<std::uint8_t> alpha_;
  std::vector<std::uint8_t> raw_;  // inflated, filtered scan lines

  // The image data's chunks in the decode under way, inflated together once they end.
  std::vector<std::span<const std::uint8_t>> pieces_;

  // Made on the first decode. Copies start without one: two images must never share one.
  class OwnInflater {
   public:
    OwnInflater() = default;
    OwnInflater(const OwnInflater&) noexcept {}
    OwnInflater(OwnInflater&&) noexcept = default;
    OwnInflater& operator=(const OwnInflater&) noexcept { return *this; }
    OwnInflater& operator=(OwnInflater&&) noexcept = default;
    ~OwnInflater() = default;
    std::unique_ptr<Inflater> inflater;
  };
  OwnInflater inflate_;
};

// Convenience for tools and tests.
PngImage decodePng(std::span<const std::uint8_t> bytes);

// The chunk types of a PNG file in file order, read without decoding the image. Throws
// Error when the signature or the chunk structure is broken.
std::vector<std::string> pngChunkTypes(std::span<const std::uint8_t> bytes);

}  // namespace zin

/*
 * Decodes PNG bytes into a colour plane of three bytes per pixel and, for types with alpha, a
 * separate alpha plane. ChunkReader walks the chunks, checking each one's length, type letters and
 * CRC. decode takes IHDR first and gathers the run of IDAT data, inflating it once the run ends or
 * the file fails. It then checks every row's filter byte before unfiltering and splitting the
 * rows. A failed decode throws Error, leaves header_ empty and clears the planes, while raw_ and
 * the inflater stay for the next decode.
 */
#include "core/png_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "core/png_rows.h"

namespace zin {
namespace {

// The eight bytes every PNG file starts with.
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Large enough for any sprite or icon, small enough that a hostile header cannot make us
// allocate gigabytes before the data proves to be short.
constexpr std::uint32_t kMaxSide = 8192;
// 4096 × 4096 is exactly this limit and passes; 5000 × 4000 (20,000,000 pixels) fails even though
// each side is under kMaxSide.
constexpr std::uint64_t kMaxPixels = 16u * 1024 * 1024;

// PNG stores integers big-endian: bytes 00 00 01 00 give 256.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

[[noreturn]] void fail(const std::string& what) {
  throw Error(what);
}

struct Chunk {
  std::string type;
  const std::uint8_t* data;
  std::uint32_t length;
};

// Walks the chunks, checking structure and CRCs so that damage is reported as damage and
// never read past the end of the buffer.
class ChunkReader {
 public:
  explicit ChunkReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    if (bytes.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
      fail("The data is not a PNG image (the PNG signature is missing)");
    }
    pos_ = kSignature.size();
  }

  // True only at the exact end, so trailing bytes too few for a chunk make next() fail as
  // truncated instead.
  bool atEnd() const { return pos_ == bytes_.size(); }

  Chunk next() {
    // Twelve bytes are the length, type and CRC fields of an empty chunk. pos_ never passes the
    // buffer's size, so the subtraction cannot wrap.
    if (bytes_.size() - pos_ < 12) fail("The PNG image is truncated");
    const std::uint8_t* p = bytes_.data() + pos_;
    const std::uint32_t length = be32(p);
    // Comparing with the bytes remaining rather than adding to pos_ avoids overflow; PNG caps a
    // length at 2^31 − 1.
    if (length > 0x7FFFFFFFu || bytes_.size() - pos_ - 12 < length) {
      fail("The PNG image is truncated");
    }
    Chunk chunk{std::string(reinterpret_cast<const char*>(p + 4), 4), p + 8, length};
    for (char c : chunk.type) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        fail("The PNG image is damaged (invalid chunk type)");
      }
    }
    // The CRC covers the type and the data but not the length field.
    const auto crc = static_cast<std::uint32_t>(crc32(0, p + 4, length + 4));
    if (crc != be32(p + 8 + length)) {
      fail("The PNG image is damaged (CRC error in chunk " + chunk.type + ")");
    }
    // Skips the length, type, data and CRC, which leaves pos_ at the next chunk or at the end.
    pos_ += 12 + std::size_t{length};
    return chunk;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Channels per sample for each colour type; a palette pixel is a single index byte. 0 marks an
// unknown type, which parseHeader rejects.
int channelsOf(std::uint8_t colourType) {
  switch (colourType) {
    case 0:
      return 1;
    case 2:
      return 3;
    case 3:
      return 1;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 0;
  }
}

// Only 8-bit, non-interlaced images pass, so each sample is one byte and a row holds width ×
// channels bytes after its filter byte.
PngHeader parseHeader(const Chunk& c) {
  if (c.type != "IHDR") fail("The PNG image is damaged (IHDR is not the first chunk)");
  if (c.length != 13) fail("The PNG image is damaged (IHDR has the wrong size)");
  PngHeader h;
  h.width = be32(c.data);
  h.height = be32(c.data + 4);
  h.bitDepth = c.data[8];
  h.colourType = c.data[9];
  h.compression = c.data[10];
  h.filter = c.data[11];
  h.interlace = c.data[12];
  if (h.width == 0 || h.height == 0) fail("The PNG image is damaged (zero width or height)");
  // The product is taken in 64 bits so that large sides cannot wrap it.
  if (h.width > kMaxSide || h.height > kMaxSide || std::uint64_t{h.width} * h.height > kMaxPixels) {
    fail("The PNG image is too large");
  }
  if (channelsOf(h.colourType) == 0) fail("The PNG image is damaged (unknown colour type)");
  if (h.bitDepth != 8) {
    fail("Unsupported PNG image (bit depth " + std::to_string(h.bitDepth) + ")");
  }
  if (h.compression != 0 || h.filter != 0) {
    fail("The PNG image is damaged (unknown compression or filter method)");
  }
  if (h.interlace != 0) fail("Unsupported PNG image (interlaced)");
  return h;
}

// Unfilters row by row and spreads each row into the colour and alpha planes while it is still
// in the cache. `raw` holds height rows of (1 + stride) bytes, each filter byte checked; `rgb`
// has png::kColourSlack bytes to spare at the end.
void unfilterAndSplit(std::uint8_t* raw, const PngHeader& h, int channels,
                      const std::uint8_t* palette, int paletteSize, std::uint8_t* rgb,
                      std::uint8_t* a) {
  const std::size_t stride = std::size_t{h.width} * static_cast<std::size_t>(channels);
  const std::uint8_t* prev = nullptr;
  for (std::uint32_t y = 0; y < h.height; ++y) {
    // Rows sit at y × (stride + 1), with the filter byte at cur[-1]. For a 10-pixel RGBA image the
    // stride is 40 and row 2's pixels start at byte 83. prev is null for the first row.
    std::uint8_t* const cur = raw + y * (stride + 1) + 1;
    png::unfilterRow(cur[-1], cur, prev, stride, channels);
    prev = cur;
    const std::uint8_t* src = cur;
    switch (h.colourType) {
      case 6:
        png::splitRgba(src, h.width, rgb, a);
        // The colour pointer moves three bytes per pixel for every type; the alpha pointer moves
        // only for types 4 and 6.
        rgb += std::size_t{h.width} * 3;
        a += h.width;
        break;
      case 2:
        std::memcpy(rgb, src, stride);
        rgb += stride;
        break;
      case 4:
        for (std::uint32_t x = 0; x < h.width; ++x, src += 2, rgb += 3) {
          rgb[0] = rgb[1] = rgb[2] = src[0];
          *a++ = src[1];
        }
        break;
      case 0:
        for (std::uint32_t x = 0; x < h.width; ++x, rgb += 3) rgb[0] = rgb[1] = rgb[2] = src[x];
        break;
      case 3:
        for (std::uint32_t x = 0; x < h.width; ++x, rgb += 3) {
          // paletteSize is the number of PLTE entries. decode fails before this point when a
          // palette image has no PLTE.
          if (src[x] >= paletteSize) fail("The PNG image is damaged (palette index out of range)");
          std::memcpy(rgb, palette + src[x] * 3, 3);
        }
        break;
    }
  }
}

}  // namespace

// Cleared first so that a failed decode leaves no header behind.
void PngImage::decode(std::span<const std::uint8_t> bytes) {
  header_ = PngHeader{};
  try {
    ChunkReader chunks(bytes);
    const PngHeader h = parseHeader(chunks.next());
    const int channels = channelsOf(h.colourType);
    const std::size_t stride = std::size_t{h.width} * static_cast<std::size_t>(channels);
    // For a 16 × 16 RGBA image: a stride of 64 and 65 × 16 = 1040 raw bytes.
    const std::size_t rawSize = (stride + 1) * h.height;
    raw_.resize(rawSize);

    std::array<std::uint8_t, 256 * 3> palette{};
    // -1 means no PLTE chunk has been seen.
    int paletteSize = -1;
    if (!inflate_.inflater) {
      inflate_.inflater = makeInflater();
      if (!inflate_.inflater) fail("Out of memory while reading a PNG image");
    }
    pieces_.clear();
    // Starts as Short, so an image whose IDAT chunks are all empty is reported as short.
    InflateResult data = InflateResult::Short;
    // The image data is inflated where its chunks end, or where the file fails before that:
    // damage in the data is reported ahead of any found further on, as it comes first.
    const auto inflateData = [&] {
      if (pieces_.empty()) return;
      data = inflate_.inflater->inflate(pieces_, raw_);
      pieces_.clear();
      if (data == InflateResult::Invalid) {
        fail("The PNG image is damaged (the compressed image data is invalid)");
      }
      if (data == InflateResult::NoMemory) fail("Out of memory while reading a PNG image");
    };
    const auto nextChunk = [&] {
      try {
        if (chunks.atEnd()) fail("The PNG image is truncated (no IEND chunk)");
        return chunks.next();
      } catch (const Error&) {
        // If the inflate itself throws, its error replaces the chunk's error.
        inflateData();
        throw;
      }
    };
    bool seenData = false;
    bool dataEnded = false;
    bool seenEnd = false;
    while (!seenEnd) {
      const Chunk c = nextChunk();
      if (c.type == "IDAT") {
        // An IDAT that follows another chunk after the data's run has ended.
        if (dataEnded) fail("The PNG image is damaged (the IDAT chunks are not consecutive)");
        seenData = true;
        if (c.length > 0) pieces_.emplace_back(c.data, c.length);
      } else {
        if (seenData && !dataEnded) {
          dataEnded = true;
          inflateData();
        }
        if (c.type == "IEND") {
          seenEnd = true;
        } else if (c.type == "IHDR") {
          fail("The PNG image is damaged (a second IHDR chunk)");
        } else if (c.type == "PLTE") {
          // PLTE must come before the data and hold between 1 and 256 three-byte entries. A second
          // PLTE before the data replaces the first.
          if (seenData || c.length % 3 != 0 || c.length == 0 || c.length > 768) {
            fail("The PNG image is damaged (invalid PLTE chunk)");
          }
          std::memcpy(palette.data(), c.data, c.length);
          paletteSize = static_cast<int>(c.length / 3);
        } else if (!(c.type[0] & 0x20)) {
          fail("Unsupported PNG image (critical chunk " + c.type + ")");
        }
        // Ancillary chunks (text, gamma, transparency, ...) carry nothing we show.
      }
    }
    if (!seenData) fail("The PNG image is damaged (no image data)");
    // Short means the inflated data filled less than raw_.
    if (data != InflateResult::Full) fail("The PNG image is truncated (the image data is short)");
    if (h.colourType == 3 && paletteSize < 0) fail("The PNG image is damaged (no palette)");

    // Every filter byte before any pixel, so that a bad filter is reported ahead of a bad
    // palette index, whichever row each is in.
    for (std::uint32_t y = 0; y < h.height; ++y) {
      // PNG defines the filters 0 to 4.
      const std::uint8_t filter = raw_[y * (stride + 1)];
      if (filter > 4) {
        fail("The PNG image is damaged (unknown row filter " + std::to_string(filter) + ")");
      }
    }

    const std::size_t pixels = std::size_t{h.width} * h.height;
    // The spare bytes at the end are the slack unfilterAndSplit expects. The alpha plane is left
    // empty when the header has no alpha.
    colour_.resize(pixels * 3 + png::kColourSlack);
    alpha_.resize(h.hasAlpha() ? pixels : 0);
    std::uint8_t* rgb = colour_.data();
    std::uint8_t* a = alpha_.data();
    unfilterAndSplit(raw_.data(), h, channels, palette.data(), paletteSize, rgb, a);
    // Set only once every check and the unfiltering have passed.
    header_ = h;
  } catch (...) {
    // raw_ and the inflater are kept so that the next decode can reuse them.
    pieces_.clear();
    colour_.clear();
    alpha_.clear();
    throw;
  }
}

PngImage decodePng(std::span<const std::uint8_t> bytes) {
  PngImage image;
  image.decode(bytes);
  return image;
}

// Lists the chunk types in file order, checking each CRC. It throws at the first damaged chunk and
// needs neither IHDR first nor IEND last.
std::vector<std::string> pngChunkTypes(std::span<const std::uint8_t> bytes) {
  ChunkReader chunks(bytes);
  std::vector<std::string> types;
  while (!chunks.atEnd()) types.push_back(chunks.next().type);
  return types;
}

}  // namespace zin

/*
 * Serialises Image pixels into little-endian Windows formats: icon files built from 32-bit icon
 * DIBs, 8-bit palette bitmaps and 24-bit bitmaps. putU16 and putU32 append bytes low byte first,
 * and putInfoHeader writes the 40-byte info header that all three writers share. Each writer emits
 * rows bottom up, padding them where the format needs it. encodeIco builds every DIB first so it
 * knows each entry's size and offset before appending the DIBs in order.
 */
#include "win_images.h"

#include <algorithm>
#include <stdexcept>

namespace artgen {
namespace {

// Only the low 16 bits of v are written; higher bits are dropped.
void putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

// The first field is the header's own size, 40; a positive height tells readers the rows are
// stored bottom up.
void putInfoHeader(std::vector<std::uint8_t>& out, int width, int height, int bits,
                   std::uint32_t imageSize, std::uint32_t coloursUsed) {
  putU32(out, 40);
  putU32(out, static_cast<std::uint32_t>(width));
  putU32(out, static_cast<std::uint32_t>(height));
  putU16(out, 1);  // planes
  putU16(out, static_cast<std::uint32_t>(bits));
  putU32(out, 0);  // BI_RGB
  putU32(out, imageSize);
  putU32(out, 2835);  // 72 dpi
  putU32(out, 2835);
  putU32(out, coloursUsed);
  putU32(out, 0);
}

std::vector<std::uint8_t> iconDib(const Image& img) {
  // Mask rows hold one bit per pixel, padded to whole 32-bit words; width 48 gives (79/32)*4 = 8
  // bytes.
  const int maskStride = ((img.width + 31) / 32) * 4;
  const auto xorSize = static_cast<std::uint32_t>(img.width * img.height * 4);
  const auto andSize = static_cast<std::uint32_t>(maskStride * img.height);
  std::vector<std::uint8_t> dib;
  // An icon DIB states twice the height: the colour rows and the mask rows.
  putInfoHeader(dib, img.width, img.height * 2, 32, xorSize + andSize, 0);
  for (int y = img.height - 1; y >= 0; --y)
    for (int x = 0; x < img.width; ++x) {
      const Rgba p = img.at(x, y);
      dib.insert(dib.end(), {p.b, p.g, p.r, p.a});
    }
  for (int y = img.height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(maskStride, 0);
    for (int x = 0; x < img.width; ++x)
      if (img.at(x, y).a == 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    dib.insert(dib.end(), row.begin(), row.end());
  }
  return dib;
}

}  // namespace

std::vector<std::uint8_t> encodeIco(const std::vector<Image>& images) {
  std::vector<std::uint8_t> out;
  putU16(out, 0);
  putU16(out, 1);  // icon, not cursor
  putU16(out, static_cast<std::uint32_t>(images.size()));
  std::vector<std::vector<std::uint8_t>> dibs;
  for (const Image& img : images) dibs.push_back(iconDib(img));
  // The first DIB follows the 6-byte header and one 16-byte directory entry per image; three
  // images put it at 54.
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // A width or height of 256 wraps to 0, which the icon directory reads as 256.
    out.push_back(static_cast<std::uint8_t>(images[i].width % 256));
    out.push_back(static_cast<std::uint8_t>(images[i].height % 256));
    out.push_back(0);  // no palette
    out.push_back(0);
    putU16(out, 1);
    putU16(out, 32);
    putU32(out, static_cast<std::uint32_t>(dibs[i].size()));
    putU32(out, offset);
    offset += static_cast<std::uint32_t>(dibs[i].size());
  }
  for (const auto& dib : dibs) out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

std::vector<std::uint8_t> encodeBmp8(const Image& img) {
  std::vector<Rgba> palette;
  std::vector<std::uint8_t> indices;
  for (const Rgba& p : img.pixels) {
    if (p.a != 255) throw std::runtime_error("a palette bitmap cannot be transparent");
    // A linear search per pixel, so the cost grows with pixels times distinct colours.
    auto it = std::find(palette.begin(), palette.end(), p);
    if (it == palette.end()) {
      if (palette.size() == 256) throw std::runtime_error("more than 256 colours");
      palette.push_back(p);
      it = palette.end() - 1;
    }
    indices.push_back(static_cast<std::uint8_t>(it - palette.begin()));
  }
  // Unused slots become greys whose level equals their index; 40 picture colours leave greys 40 to
  // 255.
  for (int i = static_cast<int>(palette.size()); i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    palette.push_back({v, v, v, 255});
  }

  // Each index row is padded to a multiple of 4 bytes: width 5 gives 8.
  const int stride = (img.width + 3) / 4 * 4;
  const auto pixelBytes = static_cast<std::uint32_t>(stride * img.height);
  // 14-byte file header, 40-byte info header and 256 four-byte palette entries: 1078.
  const std::uint32_t dataOffset = 14 + 40 + 256 * 4;
  std::vector<std::uint8_t> out = {'B', 'M'};
  putU32(out, dataOffset + pixelBytes);
  putU32(out, 0);
  putU32(out, dataOffset);
  putInfoHeader(out, img.width, img.height, 8, pixelBytes, 256);
  for (const Rgba& c : palette) out.insert(out.end(), {c.b, c.g, c.r, 0});
  for (int y = img.height - 1; y >= 0; --y) {
    // indices follow img.pixels order, taken as rows of img.width pixels, so row y starts at y
    // times the width.
    const auto* row = indices.data() + static_cast<std::size_t>(y) * img.width;
    out.insert(out.end(), row, row + img.width);
    out.insert(out.end(), static_cast<std::size_t>(stride - img.width), 0);
  }
  return out;
}

std::vector<std::uint8_t> encodeBmp24(const Image& img) {
  // Three bytes per pixel, rounded up to 4: width 5 gives 15, padded to 16.
  const int stride = (img.width * 3 + 3) / 4 * 4;
  const auto pixelBytes = static_cast<std::uint32_t>(stride * img.height);
  const std::uint32_t dataOffset = 14 + 40;
  std::vector<std::uint8_t> out = {'B', 'M'};
  putU32(out, dataOffset + pixelBytes);
  putU32(out, 0);
  putU32(out, dataOffset);
  putInfoHeader(out, img.width, img.height, 24, pixelBytes, 0);
  for (int y = img.height - 1; y >= 0; --y) {
    for (int x = 0; x < img.width; ++x) {
      const Rgba p = img.at(x, y);
      // The check runs while writing, so a transparent pixel aborts with the partly built output
      // discarded.
      if (p.a != 255) throw std::runtime_error("a 24-bit bitmap cannot be transparent");
      out.insert(out.end(), {p.b, p.g, p.r});
    }
    out.insert(out.end(), static_cast<std::size_t>(stride - img.width * 3), 0);
  }
  return out;
}

}  // namespace artgen

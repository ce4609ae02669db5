/*
 * Checks the PNG decoder by building files with the test writer (whole images via makePng, or
 * chunk by chunk via signature, putChunk and ihdr), decoding them with PngImage::decode or
 * decodePng, and comparing the result with the source rows. A decoded image is read back as a
 * colour plane of three bytes per pixel and, when the image has alpha, a separate alpha plane of
 * one byte per pixel. rgbaRows and expectPlanes are shared by several tests: one makes known RGBA
 * rows, the other checks both planes against them. Damaged or unsupported input must throw Error,
 * and the message must contain a given fragment.
 */
#include "core/png_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "png_writer.h"

namespace zin {
namespace {

using test::Bytes;

// A 5 × 4 RGBA image whose bytes differ everywhere, so that a wrong predictor shows.
std::vector<Bytes> rgbaRows() {
  std::vector<Bytes> rows;
  // A fixed seed gives the same rows on every call, so a file built here can be checked against a
  // fresh call; each row is 5 pixels of 4 bytes, 20 bytes in all.
  std::mt19937 rng(7);
  for (int y = 0; y < 4; ++y) {
    Bytes row;
    for (int i = 0; i < 5 * 4; ++i) row.push_back(static_cast<std::uint8_t>(rng()));
    rows.push_back(row);
  }
  return rows;
}

// Source rows hold 4 bytes per pixel, but the colour plane holds 3 and the alpha plane 1: for x =
// 2, source bytes 8..11 map to colour bytes 6..8 and alpha byte 2.
void expectPlanes(const PngImage& img, const std::vector<Bytes>& rows) {
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const auto* px = &rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x) * 4];
      ASSERT_EQ(img.colourRow(y)[x * 3 + 0], px[0]) << x << "," << y;
      ASSERT_EQ(img.colourRow(y)[x * 3 + 1], px[1]) << x << "," << y;
      ASSERT_EQ(img.colourRow(y)[x * 3 + 2], px[2]) << x << "," << y;
      ASSERT_EQ(img.alphaRow(y)[x], px[3]) << x << "," << y;
    }
  }
}

TEST(PngReader, UndoesEveryRowFilter) {
  const auto rows = rgbaRows();
  // Filter types 0 to 4 are None, Sub, Up, Average and Paeth in the PNG standard; the last list
  // sets a different filter on different rows.
  for (std::vector<int> filters : {std::vector<int>{0}, {1}, {2}, {3}, {4}, {4, 3, 2, 1}}) {
    SCOPED_TRACE(::testing::PrintToString(filters));
    PngImage img;
    // Colour type 6 is RGBA at 8 bits, the same layout rgbaRows produces.
    img.decode(test::makePng(5, rows, 6, filters));
    EXPECT_EQ(img.width(), 5);
    EXPECT_EQ(img.height(), 4);
    EXPECT_EQ(img.header().colourType, 6);
    EXPECT_TRUE(img.hasAlpha());
    expectPlanes(img, rows);
  }
}

TEST(PngReader, UndoesEveryRowFilterInEveryColourType) {
  // Grey, grey + alpha and RGB rows have their own widths per pixel (1, 2, 3 bytes), so a
  // filter that reaches for the wrong left neighbour shows here and not with RGBA.
  std::mt19937 rng(11);
  // The generator is shared across the loop, so each colour type gets different bytes.
  for (int colourType : {0, 4, 2}) {
    // Bytes per pixel at bit depth 8: grey 1, grey + alpha 2, RGB 3; the filters use this as the
    // distance to the left neighbour.
    const int bpp = colourType == 0 ? 1 : colourType == 4 ? 2 : 3;
    std::vector<Bytes> rows;
    for (int y = 0; y < 5; ++y) {
      Bytes row;
      for (int i = 0; i < 7 * bpp; ++i) row.push_back(static_cast<std::uint8_t>(rng()));
      rows.push_back(row);
    }
    // Filter 0 uses no neighbour and is already covered with RGBA, so only 1 to 4 run here.
    for (int filter = 1; filter <= 4; ++filter) {
      SCOPED_TRACE(::testing::Message() << "colour type " << colourType << " filter " << filter);
      const auto img = decodePng(test::makePng(7, rows, colourType, {filter}));
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
          const std::uint8_t* px =
              &rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x * bpp)];
          const std::uint8_t* rgb = img.colourRow(y) + x * 3;
          if (colourType == 2) {
            ASSERT_EQ(Bytes(rgb, rgb + 3), Bytes(px, px + 3)) << x << "," << y;
          } else {
            // Grey, alone or with alpha, is expanded into three equal colour bytes taken from the
            // pixel's first byte.
            ASSERT_EQ(Bytes(rgb, rgb + 3), Bytes(3, px[0])) << x << "," << y;
          }
          if (colourType == 4) {
            ASSERT_EQ(img.alphaRow(y)[x], px[1]) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(PngReader, ExpandsTheOtherColourTypes) {
  // grey, grey + alpha, RGB and palette, each two pixels wide and one high
  const Bytes palette = {10, 20, 30, 40, 50, 60};
  // The palette has two entries, (10, 20, 30) and (40, 50, 60), so the row {1, 0} gives 40, 50, 60
  // and then 10, 20, 30. Only grey + alpha expects an alpha plane.
  struct Case {
    int colourType;
    Bytes row;
    Bytes colour;
    Bytes alpha;
  } cases[] = {
      {0, {7, 200}, {7, 7, 7, 200, 200, 200}, {}},
      {4, {7, 1, 200, 255}, {7, 7, 7, 200, 200, 200}, {1, 255}},
      {2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {}},
      {3, {1, 0}, {40, 50, 60, 10, 20, 30}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colourType);
    const auto img = decodePng(
        test::makePng(2, {c.row}, c.colourType, {1}, c.colourType == 3 ? palette : Bytes{}));
    EXPECT_EQ(Bytes(img.colourRow(0), img.colourRow(0) + 6), c.colour);
    EXPECT_EQ(img.hasAlpha(), !c.alpha.empty());
    if (img.hasAlpha()) {
      EXPECT_EQ(Bytes(img.alphaRow(0), img.alphaRow(0) + 2), c.alpha);
    }
  }
}

TEST(PngReader, ListsChunksInFileOrder) {
  // Built with no filter list, makePng also writes a tEXt chunk between IHDR and IDAT.
  const auto png = test::makePng(5, rgbaRows(), 6);
  EXPECT_EQ(pngChunkTypes(png), (std::vector<std::string>{"IHDR", "tEXt", "IDAT", "IEND"}));
}

// a is taken by value so it can be appended to and returned.
Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Writes only the signature and the chunks given, so a file ends without IEND unless the caller
// lists it.
Bytes withChunks(const std::vector<std::pair<std::string, Bytes>>& chunks) {
  Bytes png = test::signature();
  for (const auto& [type, data] : chunks) test::putChunk(png, type, data);
  return png;
}

TEST(PngReader, RejectsDamagedAndUnsupportedData) {
  const auto rows = rgbaRows();
  const Bytes good = test::makePng(5, rows, 6);
  const Bytes idat = test::filteredData(rows, 4, {0});
  Bytes badCrc = good;
  // IEND is the last 12 bytes (length, type and CRC, with no data). Going back 4 more bytes past
  // IDAT's CRC, size − 12 − 5 is the last data byte of IDAT. Flipping one bit there leaves the
  // stored CRC wrong.
  badCrc[badCrc.size() - 12 - 5] ^= 0x01;  // inside the data of IDAT, the last chunk before IEND
  const Bytes shortData = test::filteredData({rows[0]}, 4, {0});
  // A single raw row, filter byte 9 followed by row 0's 20 bytes, is compressed by zlib itself,
  // because the writer would only emit valid filters. It is paired with an IHDR of height 1, so
  // this one row is the whole image.
  Bytes rawWithBadFilter{9};
  rawWithBadFilter.insert(rawWithBadFilter.end(), rows[0].begin(), rows[0].end());
  // zsize starts as the buffer's capacity, which is ample for 21 bytes of input. compress2
  // overwrites it with the actual length, and resize trims to that length.
  uLongf zsize = 256;
  Bytes zBad(zsize);
  compress2(zBad.data(), &zsize, rawWithBadFilter.data(),
            static_cast<uLong>(rawWithBadFilter.size()), 9);
  zBad.resize(zsize);

  struct Case {
    const char* what;
    Bytes data;
    const char* message;
  } cases[] = {
      {"empty", {}, "signature"},
      {"not a png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}, "signature"},
      {"crc", badCrc, "CRC error in chunk IDAT"},
      {"no IEND", Bytes(good.begin(), good.end() - 12), "no IEND"},
      {"IHDR not first", withChunks({{"tEXt", {'a', 0}}, {"IHDR", test::ihdr(5, 4, 8, 6)}}),
       "IHDR"},
      {"short image data",
       withChunks({{"IHDR", test::ihdr(5, 4, 8, 6)}, {"IDAT", shortData}, {"IEND", {}}}), "short"},
      {"no image data", withChunks({{"IHDR", test::ihdr(5, 4, 8, 6)}, {"IEND", {}}}),
       "no image data"},
      {"garbage image data",
       withChunks({{"IHDR", test::ihdr(5, 4, 8, 6)}, {"IDAT", {1, 2, 3, 4, 5}}, {"IEND", {}}}),
       "compressed image data"},
      {"unknown row filter",
       withChunks({{"IHDR", test::ihdr(5, 1, 8, 6)}, {"IDAT", zBad}, {"IEND", {}}}),
       "row filter 9"},
      {"16 bits", withChunks({{"IHDR", test::ihdr(5, 4, 16, 6)}, {"IDAT", idat}, {"IEND", {}}}),
       "bit depth 16"},
      {"interlaced",
       withChunks({{"IHDR", test::ihdr(5, 4, 8, 6, 1)}, {"IDAT", idat}, {"IEND", {}}}),
       "interlaced"},
      {"zero width", withChunks({{"IHDR", test::ihdr(0, 4, 8, 6)}, {"IEND", {}}}), "zero width"},
      {"huge", withChunks({{"IHDR", test::ihdr(100000, 100000, 8, 6)}, {"IEND", {}}}), "too large"},
      {"colour type 5", withChunks({{"IHDR", test::ihdr(5, 4, 8, 5)}, {"IEND", {}}}),
       "colour type"},
      {"palette missing",
       withChunks({{"IHDR", test::ihdr(5, 4, 8, 3)}, {"IDAT", idat}, {"IEND", {}}}), "no palette"},
      {"unknown critical chunk",
       withChunks({{"IHDR", test::ihdr(5, 4, 8, 6)}, {"ABCD", {}}, {"IEND", {}}}),
       "critical chunk ABCD"},
  };
  // Each case must throw, and a failed decode must leave the image with width 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PngImage img;
    try {
      img.decode(c.data);
      ADD_FAILURE() << "decoded";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(img.width(), 0);
  }
}

// The image data is inflated where its chunks end, yet damage in it is still reported ahead of
// damage further on in the file, and nothing past the image's size is read.
TEST(PngReader, DamageInTheImageDataIsReportedBeforeWhatFollows) {
  const auto rows = rgbaRows();
  const Bytes idat = test::filteredData(rows, 4, {0});
  // Splitting the stream after 10 bytes makes it span two IDAT chunks; the first part alone is a
  // valid start that cannot complete the image.
  const Bytes firstPart(idat.begin(), idat.begin() + 10);
  const Bytes secondPart(idat.begin() + 10, idat.end());
  const Bytes garbage{1, 2, 3, 4, 5};
  // Every file here starts with the signature and IHDR only. file then appends the given chunks
  // and a raw tail, which can be a damaged or cut chunk.
  const Bytes head = withChunks({{"IHDR", test::ihdr(5, 4, 8, 6)}});
  Bytes badCrc;
  test::putChunk(badCrc, "tEXt", {'a', 0, 'b'});
  // The last byte of a chunk is part of its CRC, so this tEXt chunk fails its CRC check.
  badCrc.back() ^= 0x01;
  const auto file = [&](const std::vector<std::pair<std::string, Bytes>>& chunks,
                        const Bytes& tail = {}) {
    Bytes png = head;
    for (const auto& [type, data] : chunks) test::putChunk(png, type, data);
    png.insert(png.end(), tail.begin(), tail.end());
    return png;
  };
  const Bytes iend = withChunks({{"IEND", {}}});
  // Dropping the 8-byte signature leaves just the bytes of an IEND chunk, ready to append after
  // other chunks.
  const Bytes end(iend.begin() + 8, iend.end());

  struct Case {
    const char* what;
    Bytes data;
    const char* message;  // empty: the image decodes
  } cases[] = {
      {"bad data, then a CRC error", file({{"IDAT", garbage}}, badCrc), "compressed image data"},
      {"bad data, then no IEND", file({{"IDAT", garbage}}), "compressed image data"},
      {"bad data, then a cut chunk",
       file({{"IDAT", garbage}}, Bytes(badCrc.begin(), badCrc.end() - 2)), "compressed image data"},
      {"bad data, then a palette", file({{"IDAT", garbage}, {"PLTE", {0, 0, 0}}, {"IEND", {}}}),
       "compressed image data"},
      {"bad data, then a second IHDR",
       file({{"IDAT", garbage}, {"IHDR", test::ihdr(5, 4, 8, 6)}, {"IEND", {}}}),
       "compressed image data"},
      {"bad data in the first IDAT, a CRC error in the second",
       file({{"IDAT", garbage}}, joined(badCrc, end)), "compressed image data"},
      {"good data so far, then a CRC error", file({{"IDAT", firstPart}}, badCrc),
       "CRC error in chunk tEXt"},
      {"good data so far, then no IEND", file({{"IDAT", firstPart}}), "no IEND"},
      {"good data, then a palette", file({{"IDAT", idat}, {"PLTE", {0, 0, 0}}, {"IEND", {}}}),
       "invalid PLTE"},
      {"good data, then a second run of IDAT",
       file({{"IDAT", idat}, {"tEXt", {'a', 0}}, {"IDAT", garbage}, {"IEND", {}}}),
       "not consecutive"},
      {"good data in two IDATs", file({{"IDAT", firstPart}, {"IDAT", secondPart}, {"IEND", {}}}),
       ""},
      {"good data with empty IDATs between",
       file({{"IDAT", {}}, {"IDAT", firstPart}, {"IDAT", {}}, {"IDAT", secondPart}, {"IEND", {}}}),
       ""},
      {"the image full, then garbage in another IDAT",
       file({{"IDAT", idat}, {"IDAT", garbage}, {"IEND", {}}}), ""},
  };
  // A decode that succeeds must belong to a case with an empty message and must match the source
  // rows. A decode that throws must belong to a case with a non-empty message, and that message
  // must appear in the error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PngImage img;
    try {
      img.decode(c.data);
      EXPECT_STREQ(c.message, "") << "decoded";
      expectPlanes(img, rows);
    } catch (const Error& e) {
      EXPECT_NE(std::string(c.message), "");
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Every prefix of a valid file, from 0 bytes up to one byte short, must throw Error rather than
// decode. Paeth rows are used so the cut also falls inside filtered data that reads its
// neighbours.
TEST(PngReader, EveryTruncationIsReportedNotOverRead) {
  const Bytes good = test::makePng(5, rgbaRows(), 6, {4});
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(decodePng(cut), Error) << n;
  }
}

// One object is decoded repeatedly: a smaller image must replace the larger one's size and planes,
// a failed decode throws, and a later decode must work again.
TEST(PngReader, ReusedImageFollowsEachDecode) {
  const auto big = rgbaRows();
  const std::vector<Bytes> small = {Bytes{1, 2, 3, 4}};
  PngImage img;
  img.decode(test::makePng(5, big, 6, {2}));
  img.decode(test::makePng(1, small, 6));
  EXPECT_EQ(img.width(), 1);
  expectPlanes(img, small);
  EXPECT_THROW(img.decode(Bytes{1, 2, 3}), Error);
  img.decode(test::makePng(5, big, 6, {3}));
  expectPlanes(img, big);
}

}  // namespace
}  // namespace zin

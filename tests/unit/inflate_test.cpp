// The two inflaters on the same streams: libdeflate's must give zlib's outcome and zlib's bytes
// on every one, the streams no encoder writes included, and must take the sprites itself.
#include "core/inflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/deflate_block.h"
#include "deflate_writer.h"

namespace zin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::DeflateWriter;
using test::PrefixCode;
using Run = DeflateWriter::Run;

// Deterministic bytes below 251, with enough repetition for zlib's level 9 to build dynamic codes,
// so every case is reproducible and comparable byte by byte.
Bytes pattern(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * i / 7) % 251);
  return data;
}

// zlib's own deflate; a full flush halfway makes a second block.
Bytes compressed(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY,
                 bool twoBlocks = false) {
  z_stream z{};
  // Window bits of 15 give a zlib header and an Adler-32 trailer around the deflate data.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
  // deflateBound plus 64 bytes of slack; the buffer is resized to total_out once done.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (twoBlocks) {
    z.avail_in = static_cast<uInt>(data.size() / 2);
    // A full flush ends the first block, not final, and aligns to a byte, so the rest starts a
    // second block.
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  }
  // After a flush next_in has moved past the first half; without one it still points at the start,
  // so the whole input goes in.
  z.avail_in = static_cast<uInt>(data.size() - (z.next_in - data.data()));
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The first size bytes, used to cut a stream short or split it into pieces.
Bytes cut(const Bytes& b, std::size_t size) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size));
}
Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A small complete dynamic code: 'a' (1 bit), end of block (2), length 3 and length 258
// (3 bits each); distances 1 and 2 (1 bit each).
std::vector<std::uint8_t> smallLengths(int count) {
  // The code is complete: 1/2 + 1/4 + 1/8 + 1/8 = 1. count is the number of length codes sent, 286
  // normally and 287 for the case that sends one too many.
  std::vector<std::uint8_t> lengths(static_cast<std::size_t>(count), 0);
  lengths['a'] = 1;
  lengths[256] = 2;
  lengths[257] = 3;
  lengths[285] = 3;
  return lengths;
}

// 'a', then 258 more as one match at distance 1: 259 bytes, written with the small code and
// the given distance code lengths.
struct DynamicStream {
  // The defaults make a valid stream; each case changes one field to break it in one way.
  int lengthCount = 286;
  int distanceCount = 2;
  std::vector<std::uint8_t> distanceLengths = {1, 1};
  std::vector<Run> runs;  // empty: every length literally
  int distanceSymbol = 0;
  unsigned distanceBits = 0;  // overrides the symbol's code when the code has none for it
  // Writes distanceBits as one bare bit in place of a distance symbol, to reach the pattern a
  // one-bit code leaves unused.
  bool rawDistanceBit = false;

  Bytes make() const {
    const auto lengths = smallLengths(lengthCount);
    std::vector<std::uint8_t> all = lengths;
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
    DeflateWriter w;
    w.dynamicHeader(true, lengthCount, distanceCount,
                    runs.empty() ? DeflateWriter::literally(all) : runs);
    const PrefixCode litlen(lengths);
    w.symbol(litlen, 'a');
    // Symbol 285 is length 258 with no extra bits, so only the distance follows; distance 1 copies
    // the 'a' 258 times.
    w.symbol(litlen, 285);
    if (rawDistanceBit) {
      w.code(distanceBits, 1);
    } else if (distanceLengths[static_cast<std::size_t>(distanceSymbol)] != 0) {
      w.symbol(PrefixCode(distanceLengths), distanceSymbol);
    }
    w.symbol(litlen, 256);
    // The 259 bytes the block decodes to are handed to zlib() along with the bits.
    return w.zlib(Bytes(259, 'a'));
  }
};

// Distance 2 after a single byte reaches before the start of the output, which both inflaters
// reject; the buffer of 4 is the 1 + 3 bytes it would have made.
Bytes tooFarBack() {
  DeflateWriter w;
  w.fixedBlock(true);
  w.fixedLength('a');
  w.fixedLength(257);
  w.fixedDistance(1);  // distance 2 after one byte
  w.fixedLength(256);
  return w.zlib(Bytes(4, 'a'));
}

// The fixed code has patterns for 286 and 287, though no length uses them.
Bytes fixedLength286() {
  DeflateWriter w;
  w.fixedBlock(true);
  w.fixedLength('a');
  w.fixedLength(286);  // libdeflate reads it as length 258, zlib not at all
  w.fixedDistance(0);
  w.fixedLength(256);
  return w.zlib(Bytes(259, 'a'));
}

Bytes fixedDistance30() {
  DeflateWriter w;
  w.fixedBlock(true);
  w.fixedLength('a');
  // One 'a' and 96 matches of 258 make 24769 bytes before the last match, and its 3 more make
  // 24772.
  for (int i = 0; i < 96; ++i) {
    w.fixedLength(285);
    w.fixedDistance(0);
  }
  w.fixedLength(257);   // length 3 ...
  w.fixedDistance(30);  // ... at 24577, in reach after 24769 bytes for libdeflate
  // Thirteen zero extra bits leave the distance at its base.
  w.bits(0, 13);
  w.fixedLength(256);
  return w.zlib(Bytes(24772, 'a'));
}

// One stream, the buffer size it is inflated into, and the result both inflaters must give.
struct Case {
  const char* what;
  std::vector<Bytes> pieces;
  // Full means the buffer was filled, so any further data is left unread; Short means the stream
  // ended first.
  std::size_t size;
  InflateResult result;
  Bytes inflated;                // for Full: the first `size` bytes of the stream's data
  bool onlyZlibRejects = false;  // libdeflate alone takes it without an error
};

std::vector<Case> cases() {
  const Bytes data = pattern(3000);
  const Bytes first1000(data.begin(), data.begin() + 1000);
  const Bytes z = compressed(data, 9);
  const Bytes runOf1000 = compressed(Bytes(1000, 'x'), 9);
  Bytes wrongAdler = z;
  // Only the trailer changes, and the case still comes out Full.
  wrongAdler.back() ^= 0xFF;
  // A size of 200 is reached inside that first block, so the garbage behind it is never read.
  Bytes garbageAfterFull = cut(runOf1000, 8);  // its first block already holds 258 bytes and more
  garbageAfterFull.insert(garbageAfterFull.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // The stream without its two-byte zlib header, put behind the hand-written headers below.
  const Bytes body(z.begin() + 2, z.end());

  DynamicStream plain;
  DynamicStream lengths287;
  lengths287.lengthCount = 287;
  DynamicStream distances31;
  distances31.distanceCount = 31;
  distances31.distanceLengths.resize(31, 0);
  DynamicStream runPastTheEnd;
  runPastTheEnd.distanceCount = 3;
  runPastTheEnd.distanceLengths = {1, 1, 0};
  {
    std::vector<std::uint8_t> lengths = smallLengths(286);
    lengths.push_back(1);
    lengths.push_back(1);
    runPastTheEnd.runs = DeflateWriter::literally(lengths);
    // Run code 17 with extra bits 2 means 3 + 2 zeros.
    runPastTheEnd.runs.push_back({17, 2});  // five zeros where one is left
  }
  DynamicStream oneBitDistanceUnused;
  oneBitDistanceUnused.distanceCount = 1;
  oneBitDistanceUnused.distanceLengths = {1};
  // A one-bit code for one symbol leaves the pattern 1 unused; the Used copy writes 0, which zlib
  // decodes as distance 1.
  oneBitDistanceUnused.rawDistanceBit = true;
  oneBitDistanceUnused.distanceBits = 1;
  DynamicStream oneBitDistanceUsed = oneBitDistanceUnused;
  oneBitDistanceUsed.distanceBits = 0;
  DynamicStream noDistanceCode;
  noDistanceCode.distanceCount = 1;
  noDistanceCode.distanceLengths = {0};

  // Each hand-written header except the failed-check one passes the mod-31 check, so those cases
  // fail only for their named cause. The wrong and missing Adler-32 cases coming out Full show
  // that neither inflater needs the trailer once the buffer is full.
  return {
      {"an encoder's dynamic codes", {z}, 3000, InflateResult::Full, data},
      {"fixed codes", {compressed(data, 6, Z_FIXED)}, 3000, InflateResult::Full, data},
      {"stored", {compressed(data, 0)}, 3000, InflateResult::Full, data},
      {"two blocks",
       {compressed(data, 9, Z_DEFAULT_STRATEGY, true)},
       3000,
       InflateResult::Full,
       data},
      {"in three pieces",
       {cut(z, 5), Bytes(z.begin() + 5, z.begin() + 700), Bytes(z.begin() + 700, z.end())},
       3000,
       InflateResult::Full,
       data},
      {"empty pieces between",
       {Bytes{}, cut(z, 2), Bytes{}, body},
       3000,
       InflateResult::Full,
       data},
      {"a wrong Adler-32", {wrongAdler}, 3000, InflateResult::Full, data},
      {"no Adler-32", {cut(z, z.size() - 4)}, 3000, InflateResult::Full, data},
      {"more data than the buffer", {z}, 1000, InflateResult::Full, first1000},
      {"more data, the buffer full inside a match",
       {runOf1000},
       500,
       InflateResult::Full,
       Bytes(500, 'x')},
      {"the buffer full, then garbage",
       {garbageAfterFull},
       200,
       InflateResult::Full,
       Bytes(200, 'x')},
      {"a match at distance 1 of 258", {plain.make()}, 259, InflateResult::Full, Bytes(259, 'a')},
      {"a distance code of one bit, its bit used",
       {oneBitDistanceUsed.make()},
       259,
       InflateResult::Full,
       Bytes(259, 'a')},
      {"less data than the buffer", {z}, 3001, InflateResult::Short, {}},
      {"cut short", {cut(z, z.size() / 2)}, 3000, InflateResult::Short, {}},
      {"only the header", {cut(z, 2)}, 3000, InflateResult::Short, {}},
      {"one byte", {cut(z, 1)}, 3000, InflateResult::Short, {}},
      {"nothing", {}, 3000, InflateResult::Short, {}},
      {"a dictionary's id cut short", {Bytes{0x78, 0x20, 0x00}}, 3000, InflateResult::Short, {}},
      {"a preset dictionary",
       {joined({0x78, 0x20, 0, 0, 0, 1}, body)},
       3000,
       InflateResult::Invalid,
       {}},
      {"a failed header check", {joined({0x78, 0x9D}, body)}, 3000, InflateResult::Invalid, {}},
      {"a window of 64 KiB", {joined({0x88, 0x1C}, body)}, 3000, InflateResult::Invalid, {}},
      {"method 7", {joined({0x77, 0x85}, body)}, 3000, InflateResult::Invalid, {}},
      {"garbage", {Bytes{0x78, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}}, 3000, InflateResult::Invalid, {}},
      {"a distance too far back", {tooFarBack()}, 4, InflateResult::Invalid, {}},
      // What libdeflate alone accepts and zlib does not.
      {"fixed length code 286", {fixedLength286()}, 259, InflateResult::Invalid, {}, true},
      {"fixed distance code 30", {fixedDistance30()}, 24772, InflateResult::Invalid, {}, true},
      {"287 length codes", {lengths287.make()}, 259, InflateResult::Invalid, {}, true},
      {"31 distance codes", {distances31.make()}, 259, InflateResult::Invalid, {}, true},
      {"a code-length run past the end",
       {runPastTheEnd.make()},
       259,
       InflateResult::Invalid,
       {},
       true},
      {"a distance code of one bit, the other bit",
       {oneBitDistanceUnused.make()},
       259,
       InflateResult::Invalid,
       {},
       true},
      {"no distance code, a match all the same",
       {noDistanceCode.make()},
       259,
       InflateResult::Invalid,
       {}},
  };
}

// What one inflater gave: its result and the whole buffer.
struct Outcome {
  InflateResult result;
  Bytes out;
};

Outcome run(Inflater& inflater, const std::vector<Bytes>& pieces, std::size_t size) {
  // The spans view the pieces, which outlive the call.
  std::vector<std::span<const std::uint8_t>> spans(pieces.begin(), pieces.end());
  // The buffer starts as 0xEE so bytes left unwritten show; Short is overwritten by the call's
  // result.
  Outcome o{InflateResult::Short, Bytes(size, 0xEE)};
  o.result = inflater.inflate(spans, o.out);
  return o;
}

TEST(Inflate, BothGiveZlibsOutcomeAndBytes) {
  // One inflater of each kind for all the cases, as the program keeps one between draws.
  const auto zlib = makeZlibInflater();
  const auto libdeflate = makeLibdeflateInflater();
  ASSERT_TRUE(zlib && libdeflate);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // The same two inflaters serve every case, so state left behind by a failed stream would show
    // in the next one.
    for (Inflater* inflater : {zlib.get(), libdeflate.get()}) {
      const Outcome o = run(*inflater, c.pieces, c.size);
      EXPECT_EQ(o.result, c.result) << (inflater == zlib.get() ? "zlib" : "libdeflate");
      // Bytes are compared only for Full; after Short or Invalid the buffer may hold anything.
      if (c.result == InflateResult::Full) {
        EXPECT_EQ(o.out, c.inflated);
      }
    }
  }
}

TEST(Inflate, LibdeflateAloneWouldAcceptTheStreamsZlibRejects) {
  // Why libdeflate takes only complete dynamic blocks: these decode without an error there.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ASSERT_NE(d, nullptr);
  // Only the onlyZlibRejects cases; the noDistanceCode case is rejected by both.
  for (const Case& c : cases()) {
    if (!c.onlyZlibRejects) continue;
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.pieces.size(), 1u);
    const Bytes& s = c.pieces[0];  // a plain zlib header, the deflate data, the Adler-32
    Bytes out(c.size);
    // The header's 2 bytes and the Adler-32's 4 are cut off, leaving raw deflate data. With a null
    // count, libdeflate reports success only when the output fills the buffer exactly, so each
    // size is the full decoded length.
    EXPECT_EQ(libdeflate_deflate_decompress(d, s.data() + 2, s.size() - 6, out.data(), out.size(),
                                            nullptr),
              LIBDEFLATE_SUCCESS);
  }
  libdeflate_free_decompressor(d);
}

// Concatenates the data of every IDAT chunk, which together form the image's zlib stream. After
// the 8-byte signature each chunk is a 4-byte big-endian length, a 4-byte type, the data and a
// 4-byte CRC, so the next chunk is 12 + length further on.
Bytes imageData(const std::filesystem::path& png) {
  std::ifstream in(png, std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Bytes data;
  // Stops when fewer than 12 bytes remain, the size of an empty chunk.
  for (std::size_t pos = 8; pos + 12 <= file.size();) {
    const std::size_t length = std::size_t{file[pos]} << 24 | std::size_t{file[pos + 1]} << 16 |
                               std::size_t{file[pos + 2]} << 8 | file[pos + 3];
    if (std::string(file.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                    file.begin() + static_cast<std::ptrdiff_t>(pos + 8)) == "IDAT") {
      data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    }
    pos += 12 + length;
  }
  return data;
}

TEST(Inflate, EverySpriteTakesLibdeflatesRoadToZlibsBytes) {
  const auto zlib = makeZlibInflater();
  const auto libdeflate = makeLibdeflateInflater();
  int sprites = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(ZIN_RESOURCES_DIR) / "sprites")) {
    SCOPED_TRACE(entry.path().filename().string());
    const Bytes data = imageData(entry.path());
    ASSERT_GT(data.size(), 2u);
    // Past the two-byte header, each sprite must be a single final dynamic block with complete
    // codes, the only kind the libdeflate path takes.
    EXPECT_TRUE(isCompleteDynamicBlock(std::span(data).subspan(2)));
    // 60 rows, each a filter byte and 60 pixels of 4 bytes: 14460.
    const std::size_t size = (60 * 4 + 1) * 60;
    const Outcome expected = run(*zlib, {data}, size);
    ASSERT_EQ(expected.result, InflateResult::Full);
    EXPECT_EQ(run(*libdeflate, {data}, size).out, expected.out);
    // Cut into pieces anywhere, the stream is the same stream.
    for (std::size_t at = 1; at < data.size(); at += 331) {
      // Split points step by 331 from 1, giving 1, 332, 663 and on, so cuts land in the header,
      // the code lengths and the data alike.
      const Outcome split = run(
          *libdeflate,
          {cut(data, at), Bytes(data.begin() + static_cast<std::ptrdiff_t>(at), data.end())}, size);
      ASSERT_EQ(split.result, InflateResult::Full) << at;
      ASSERT_EQ(split.out, expected.out) << at;
    }
    ++sprites;
  }
  // One file per sprite; a missing or extra file changes the count.
  EXPECT_EQ(sprites, 88);
}

// To pass, a block must be a single final dynamic block with no more than 286 length and 30
// distance codes. Its code-length, length and distance codes must be complete, and it must have an
// end-of-block code; zlib's level-9 body and the small code pass.
TEST(DeflateBlock, OnlyOneFinalBlockOfCompleteDynamicCodesPasses) {
  const Bytes data = pattern(3000);
  const auto body = [](const Bytes& zlib) { return Bytes(zlib.begin() + 2, zlib.end()); };
  const auto header = [&](const DynamicStream& s) { return body(s.make()); };
  DynamicStream plain;
  DynamicStream incompleteLengths;
  incompleteLengths.runs = DeflateWriter::literally([] {
    auto l = smallLengths(286);
    // What is left: 1/2 + 1/4 + 1/8 = 7/8.
    l[285] = 0;  // one pattern of 3 bits left over
    l.push_back(1);
    l.push_back(1);
    return l;
  }());
  DynamicStream noEndOfBlock;
  noEndOfBlock.runs = DeflateWriter::literally([] {
    auto l = smallLengths(286);
    l[256] = 0;
    // 1/2 + 1/4 + 1/4 = 1 even with 256 at 0.
    l[257] = 2;  // complete without it
    l[285] = 2;
    l.push_back(1);
    l.push_back(1);
    return l;
  }());
  DynamicStream repeatFirst;
  // Code 16 repeats the previous length, and there is none yet.
  repeatFirst.runs = {{16, 0}};
  DynamicStream oneBitDistance;
  oneBitDistance.distanceCount = 1;
  // zlib decodes such a code when its used bit comes, yet this check refuses it as incomplete.
  oneBitDistance.distanceLengths = {1};
  DynamicStream lengths287;
  lengths287.lengthCount = 287;
  DynamicStream distances31;
  distances31.distanceCount = 31;
  distances31.distanceLengths.resize(31, 0);

  Bytes incompleteCodeLengthCode;
  {
    DeflateWriter w;
    std::vector<std::uint8_t> codeLengthLengths(19, 0);
    codeLengthLengths[1] = 1;  // every length 1: one pattern, the other left over
    // w.bytes() is raw deflate with no zlib header, so it needs no body().
    w.dynamicHeader(true, 257, 1, {}, codeLengthLengths);
    incompleteCodeLengthCode = w.bytes();
  }
  const Bytes plainBody = header(plain);

  struct Check {
    const char* what;
    Bytes deflate;
    bool passes;
  } checks[] = {
      {"an encoder's dynamic block", body(compressed(data, 9)), true},
      {"the small complete code", plainBody, true},
      {"fixed codes", body(compressed(data, 6, Z_FIXED)), false},
      {"stored", body(compressed(data, 0)), false},
      {"the first of two blocks", body(compressed(data, 9, Z_DEFAULT_STRATEGY, true)), false},
      {"287 length codes", header(lengths287), false},
      {"31 distance codes", header(distances31), false},
      {"an incomplete code-length code", incompleteCodeLengthCode, false},
      {"a repeat with nothing before", header(repeatFirst), false},
      {"an incomplete length code", header(incompleteLengths), false},
      {"no end-of-block code", header(noEndOfBlock), false},
      {"a distance code of one bit", header(oneBitDistance), false},
      {"the header cut short", cut(plainBody, plainBody.size() / 3), false},
      {"nothing", {}, false},
  };
  for (const Check& c : checks) {
    EXPECT_EQ(isCompleteDynamicBlock(c.deflate), c.passes) << c.what;
  }
}

}  // namespace
}  // namespace zin

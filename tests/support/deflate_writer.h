// Writes deflate streams bit by bit, so that tests can make the ones no encoder writes: fixed
// codes no one may use, more codes than deflate has, runs past the end, incomplete codes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace zin::test {

// A prefix code given by its code lengths, with the canonical code of each symbol.
struct PrefixCode {
  std::vector<std::uint8_t> lengths;
  std::vector<unsigned> codes;

  explicit PrefixCode(std::vector<std::uint8_t> symbolLengths) : lengths(std::move(symbolLengths)) {
    unsigned counts[16] = {};
    for (std::uint8_t length : lengths) ++counts[length];
    counts[0] = 0;
    unsigned next[16] = {};
    for (int length = 1; length < 16; ++length) {
      next[length] = (next[length - 1] + counts[length - 1]) << 1;
    }
    codes.resize(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) codes[symbol] = next[lengths[symbol]]++;
    }
  }
};

class DeflateWriter {
 public:
  // `count` bits of `value`, least significant first, as deflate's header fields go.
  void bits(unsigned value, int count) {
    for (int i = 0; i < count; ++i) bit((value >> i) & 1u);
  }
  // A prefix code's bits, most significant first.
  void code(unsigned value, int length) {
    for (int i = length - 1; i >= 0; --i) bit((value >> i) & 1u);
  }
  void symbol(const PrefixCode& c, int s) {
    code(c.codes[static_cast<std::size_t>(s)], c.lengths[static_cast<std::size_t>(s)]);
  }

  void fixedBlock(bool last) {
    bits(last ? 1 : 0, 1);
    bits(1, 2);
  }
  // Any of the 288 fixed length codes and 32 fixed distance codes, the unusable ones included.
  void fixedLength(int s) {
    if (s < 144)
      code(0x30u + static_cast<unsigned>(s), 8);
    else if (s < 256)
      code(0x190u + static_cast<unsigned>(s - 144), 9);
    else if (s < 280)
      code(static_cast<unsigned>(s - 256), 7);
    else
      code(0xC0u + static_cast<unsigned>(s - 280), 8);
  }
  void fixedDistance(int s) { code(static_cast<unsigned>(s), 5); }

  // A code-length code symbol (0..18) with the value of its extra bits.
  struct Run {
    int symbol;
    unsigned extra = 0;
  };
  // Every length as its own code-length symbol.
  static std::vector<Run> literally(const std::vector<std::uint8_t>& lengths) {
    std::vector<Run> runs;
    for (std::uint8_t length : lengths) runs.push_back({length});
    return runs;
  }
  // A dynamic block's header: the counts as stored (any of 257..288 and 1..32), then the code
  // lengths in `runs`, written with a complete code-length code (symbols 0..12 in 4 bits, the
  // rest in 5) unless `codeLengthLengths` gives one (19 lengths, by symbol).
  void dynamicHeader(bool last, int lengthCount, int distanceCount, const std::vector<Run>& runs,
                     std::vector<std::uint8_t> codeLengthLengths = {}) {
    if (codeLengthLengths.empty()) {
      codeLengthLengths.assign(19, 5);
      for (int s = 0; s <= 12; ++s) codeLengthLengths[static_cast<std::size_t>(s)] = 4;
    }
    bits(last ? 1 : 0, 1);
    bits(2, 2);
    bits(static_cast<unsigned>(lengthCount - 257), 5);
    bits(static_cast<unsigned>(distanceCount - 1), 5);
    bits(19 - 4, 4);
    static constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    for (int s : kOrder) bits(codeLengthLengths[static_cast<std::size_t>(s)], 3);
    const PrefixCode codeLengths(codeLengthLengths);
    for (const Run& run : runs) {
      symbol(codeLengths, run.symbol);
      if (run.symbol == 16) bits(run.extra, 2);
      if (run.symbol == 17) bits(run.extra, 3);
      if (run.symbol == 18) bits(run.extra, 7);
    }
  }

  // The raw deflate bytes, the last one padded with zeros.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  // The same in a zlib stream: a plain header (32 KiB window, no dictionary), the deflate data
  // and the Adler-32 of `inflated`.
  std::vector<std::uint8_t> zlib(const std::vector<std::uint8_t>& inflated) const {
    std::vector<std::uint8_t> out{0x78, 0x01};
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    const auto check = static_cast<std::uint32_t>(
        adler32(adler32(0, nullptr, 0), inflated.data(), static_cast<uInt>(inflated.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(check >> shift));
    return out;
  }

 private:
  void bit(unsigned b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (b << (used_ % 8)));
    ++used_;
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

}  // namespace zin::test

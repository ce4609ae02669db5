#include "core/deflate_block.h"

#include <array>
#include <cstddef>

namespace zin {
namespace {

// Deflate's bits, least significant first within each byte; past the end, reads fail.
class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> data) : data_(data) {}

  bool read(int count, unsigned& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_ >= data_.size() * 8) return false;
      value |= unsigned{(data_[at_ / 8] >> (at_ % 8)) & 1u} << i;
      ++at_;
    }
    return true;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

// Whether the code lengths make a complete prefix code: no bit pattern is left over, none is
// claimed twice.
bool isComplete(std::span<const std::uint8_t> lengths, int maxLength) {
  std::array<int, 16> counts{};
  for (std::uint8_t length : lengths) ++counts[length];
  long left = 1;
  for (int length = 1; length <= maxLength; ++length) {
    left = left * 2 - counts[static_cast<std::size_t>(length)];
    if (left < 0) return false;
  }
  return left == 0;
}

// Decodes one symbol of the canonical code with the given lengths (1 to 7 bits), its first bit
// being the code's most significant one.
class CodeLengthCode {
 public:
  explicit CodeLengthCode(const std::array<std::uint8_t, 19>& lengths) {
    for (std::uint8_t length : lengths) ++counts_[length];
    std::array<int, 8> next{};
    for (int length = 1; length < 7; ++length) next[length + 1] = next[length] + counts_[length];
    for (int symbol = 0; symbol < 19; ++symbol) {
      const std::uint8_t length = lengths[static_cast<std::size_t>(symbol)];
      if (length != 0) symbols_[static_cast<std::size_t>(next[length]++)] = symbol;
    }
  }

  // The code must be complete: then every bit pattern ends in a symbol within 7 bits.
  bool decode(Bits& bits, int& symbol) const {
    int code = 0;   // the bits read so far
    int first = 0;  // the first code of the current length
    int index = 0;  // where the symbols of the current length begin
    for (int length = 1; length <= 7; ++length) {
      unsigned bit;
      if (!bits.read(1, bit)) return false;
      code = code * 2 + static_cast<int>(bit);
      const int count = counts_[static_cast<std::size_t>(length)];
      if (code - first < count) {
        symbol = symbols_[static_cast<std::size_t>(index + code - first)];
        return true;
      }
      index += count;
      first = (first + count) * 2;
    }
    return false;
  }

 private:
  std::array<int, 8> counts_{};
  std::array<int, 19> symbols_{};
};

constexpr std::array<int, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace

bool isCompleteDynamicBlock(std::span<const std::uint8_t> deflate) {
  Bits bits(deflate);
  unsigned last, type, lengthCount, distanceCount, codeLengthCount;
  if (!bits.read(1, last) || !bits.read(2, type) || last != 1 || type != 2) return false;
  if (!bits.read(5, lengthCount) || !bits.read(5, distanceCount) ||
      !bits.read(4, codeLengthCount)) {
    return false;
  }
  lengthCount += 257;
  distanceCount += 1;
  codeLengthCount += 4;
  if (lengthCount > 286 || distanceCount > 30) return false;

  std::array<std::uint8_t, 19> codeLengthLengths{};
  for (unsigned i = 0; i < codeLengthCount; ++i) {
    unsigned length;
    if (!bits.read(3, length)) return false;
    codeLengthLengths[static_cast<std::size_t>(kCodeLengthOrder[i])] =
        static_cast<std::uint8_t>(length);
  }
  if (!isComplete(codeLengthLengths, 7)) return false;
  const CodeLengthCode code(codeLengthLengths);

  std::array<std::uint8_t, 286 + 30> lengths{};
  const unsigned total = lengthCount + distanceCount;
  for (unsigned i = 0; i < total;) {
    int symbol;
    if (!code.decode(bits, symbol)) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    unsigned repeat;
    std::uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0 || !bits.read(2, repeat)) return false;
      repeat += 3;
      value = lengths[i - 1];
    } else if (symbol == 17) {
      if (!bits.read(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!bits.read(7, repeat)) return false;
      repeat += 11;
    }
    if (repeat > total - i) return false;
    for (; repeat > 0; --repeat) lengths[i++] = value;
  }

  const std::span<const std::uint8_t> all(lengths.data(), total);
  return lengths[256] != 0 && isComplete(all.first(lengthCount), 15) &&
         isComplete(all.subspan(lengthCount), 15);
}

}  // namespace zin

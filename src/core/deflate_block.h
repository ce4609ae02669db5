// What a deflate stream's first block header says, read without inflating anything.
#pragma once

#include <cstdint>
#include <span>

namespace zin {

// Whether a raw deflate stream is one final block with dynamic codes that zlib accepts and
// that leave no bit pattern without a symbol: at most 286 length and 30 distance codes, a
// complete code-length code, run lengths within the code lengths, an end-of-block code, and
// complete length and distance codes. In such a block every decoder meets exactly the symbols
// zlib meets; elsewhere (the symbols 286, 287 and distances 30, 31 of fixed codes, incomplete
// codes) decoders differ in what they accept.
bool isCompleteDynamicBlock(std::span<const std::uint8_t> deflate);

}  // namespace zin

// libdeflate's whole-buffer inflate, about twice as fast as zlib's, where it is sure to agree
// with zlib. libdeflate accepts some streams zlib rejects (fixed-code lengths 286 and 287 and
// distances 30 and 31, more than 286 length codes, incomplete codes) and cannot stop where the
// buffer is full, so it takes only streams that are one block of complete dynamic codes and fill
// the buffer exactly: what every encoder writes for a small image. zlib reads everything else,
// so each input has the one outcome zlib gives it.
#include <libdeflate.h>

#include <vector>

#include "core/deflate_block.h"
#include "core/inflate.h"

namespace zin {
namespace {

// The zlib header zlib reads straight into the deflate data: method 8, a window of at most
// 32 KiB, a valid check and no preset dictionary.
bool isPlainZlibHeader(std::uint8_t cmf, std::uint8_t flg) {
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
}

class LibdeflateInflater final : public Inflater {
 public:
  explicit LibdeflateInflater(libdeflate_decompressor* decompressor)
      : decompressor_(decompressor) {}
  LibdeflateInflater(const LibdeflateInflater&) = delete;
  LibdeflateInflater& operator=(const LibdeflateInflater&) = delete;
  ~LibdeflateInflater() override { libdeflate_free_decompressor(decompressor_); }

  InflateResult inflate(std::span<const std::span<const std::uint8_t>> pieces,
                        std::span<std::uint8_t> out) override {
    std::span<const std::uint8_t> stream;
    if (pieces.size() == 1) {
      stream = pieces[0];
    } else {
      joined_.clear();
      for (const auto piece : pieces) joined_.insert(joined_.end(), piece.begin(), piece.end());
      stream = joined_;
    }
    // The Adler-32 after the deflate data is left unread, as zlib is told to leave it.
    if (stream.size() > 2 && isPlainZlibHeader(stream[0], stream[1]) &&
        isCompleteDynamicBlock(stream.subspan(2)) &&
        libdeflate_deflate_decompress(decompressor_, stream.data() + 2, stream.size() - 2,
                                      out.data(), out.size(), nullptr) == LIBDEFLATE_SUCCESS) {
      return InflateResult::Full;
    }
    if (!zlib_) zlib_ = makeZlibInflater();
    if (!zlib_) return InflateResult::NoMemory;
    return zlib_->inflate(pieces, out);
  }

 private:
  libdeflate_decompressor* decompressor_;
  std::unique_ptr<Inflater> zlib_;  // made when a stream libdeflate does not take comes
  std::vector<std::uint8_t> joined_;
};

}  // namespace

std::unique_ptr<Inflater> makeLibdeflateInflater() {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (!decompressor) return nullptr;
  return std::make_unique<LibdeflateInflater>(decompressor);
}

}  // namespace zin

// zlib's inflate, fed one piece at a time. Its outcomes are the ones every other inflater must
// give.
#include <zlib.h>

#include "core/inflate.h"

namespace zin {
namespace {

class ZlibInflater final : public Inflater {
 public:
  ZlibInflater() = default;
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  ~ZlibInflater() override {
    if (ready_) inflateEnd(&z_);
  }

  // Keeps zlib's allocations from one stream to the next.
  bool reset() {
    if (ready_ && inflateReset(&z_) != Z_OK) {
      inflateEnd(&z_);
      ready_ = false;
    }
    if (!ready_) {
      z_ = z_stream{};
      ready_ = inflateInit(&z_) == Z_OK;
    }
#if ZLIB_VERNUM >= 0x1290
    if (ready_) inflateValidate(&z_, 0);
#endif
    return ready_;
  }

  InflateResult inflate(std::span<const std::span<const std::uint8_t>> pieces,
                        std::span<std::uint8_t> out) override {
    if (!reset()) return InflateResult::NoMemory;
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    for (const auto piece : pieces) {
      if (z_.avail_out == 0) break;
      z_.next_in = const_cast<Bytef*>(piece.data());
      z_.avail_in = static_cast<uInt>(piece.size());
      while (z_.avail_in > 0 && z_.avail_out > 0) {
        // Z_FINISH: the whole image fits the output, so zlib need not keep a window of it when
        // the stream ends within this call; Z_BUF_ERROR then only means "more input, please".
        const int rc = ::inflate(&z_, Z_FINISH);
        if (rc == Z_STREAM_END) {
          return z_.avail_out == 0 ? InflateResult::Full : InflateResult::Short;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) return InflateResult::Invalid;
      }
    }
    return z_.avail_out == 0 ? InflateResult::Full : InflateResult::Short;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<Inflater> makeZlibInflater() {
  auto inflater = std::make_unique<ZlibInflater>();
  if (!inflater->reset()) return nullptr;
  return inflater;
}

}  // namespace zin

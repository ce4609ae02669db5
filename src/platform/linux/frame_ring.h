// Room for frames in a buffer the X server reads on its own time (a shared memory segment):
// a ring of byte ranges, each handed out until the server has read it. Frames are taken in
// batches; the caller seals a batch when it sends the server a request that reports back,
// and retires the oldest sealed batch when that report arrives (the server handles one
// connection's requests in order, so every range of that batch has been read then).
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace zin::x11 {

class FrameRing {
 public:
  explicit FrameRing(std::size_t capacity) : capacity_(capacity) {}

  // The offset of `bytes` free bytes (rounded up to 64), which stay taken until their
  // batch is retired; nothing when they do not fit now (the caller takes another road).
  std::optional<std::size_t> take(std::size_t bytes);
  // Closes the batch being filled; false when it is empty (nothing to wait for then).
  bool seal();
  // Frees the ranges of the oldest sealed batch.
  void retire();

  std::size_t sealedBatches() const { return sealed_; }

 private:
  struct Range {
    std::size_t offset;
    std::size_t end;
    std::uint64_t batch;
  };
  std::size_t capacity_;
  std::deque<Range> ranges_;  // oldest first
  std::uint64_t oldest_ = 0;  // the oldest batch that may still hold ranges
  std::uint64_t open_ = 0;    // the batch being filled
  std::size_t sealed_ = 0;    // batches sealed and not yet retired
};

}  // namespace zin::x11

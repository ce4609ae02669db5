/*
 * Copies a frame into a window's pixmap with PutImage. Rows are packed to exactly width × 4 bytes
 * and scaled by a constant alpha below 255, then sent in bands of as many whole rows as fit in the
 * server's largest request. One graphics context, made on the first upload against the pixmap
 * given then, serves every later upload.
 */
#include "platform/linux/frame_upload.h"

#include <algorithm>
#include <cstring>

namespace zin::linux {
namespace {

constexpr std::size_t kPutImageHeaderBytes = 24;

}  // namespace

FrameUploader::FrameUploader(xcb_connection_t* c)
    : c_(c),
      // The server's limit (in 4-byte units, big requests included) less the request's own.
      bandBytes_(static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 -
                 kPutImageHeaderBytes) {}

FrameUploader::~FrameUploader() {
  if (gc_) xcb_free_gc(c_, gc_);
}

const std::uint8_t* FrameUploader::upload(xcb_pixmap_t pixmap, const BitmapView& frame,
                                          std::uint8_t alpha) {
  if (!gc_) {
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, pixmap, 0, nullptr);
  }
  const int width = frame.width;
  const int height = frame.height;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const std::uint8_t* data = frame.bits;
  // The frame's own bits go out untouched only when its rows are already tight and no scaling is
  // needed; otherwise they are copied into packed_, which is reused from call to call.
  if (frame.stride != static_cast<std::ptrdiff_t>(rowBytes) || alpha != 255) {
    packed_.resize(rowBytes * static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r) {
      const std::uint8_t* src = frame.row(r);
      std::uint8_t* dst = packed_.data() + rowBytes * static_cast<std::size_t>(r);
      if (alpha == 255) {
        std::memcpy(dst, src, rowBytes);
      } else {
        for (std::size_t i = 0; i < rowBytes; ++i) {
          // Premultiplied channels all scale alike; for example, 200 at alpha 128 gives 200 × 128
          // / 255 = 100 in integer arithmetic.
          dst[i] = static_cast<std::uint8_t>(src[i] * alpha / 255);
        }
      }
    }
    data = packed_.data();
  }
  // At least one row per request, even when a single row exceeds the band; for example, 1,600-byte
  // rows in a 4,000,000-byte band go 2,500 rows at a time.
  const int band = std::max<int>(1, static_cast<int>(bandBytes_ / rowBytes));
  for (int top = 0; top < height; top += band) {
    const int rows = std::min(band, height - top);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc_, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0, 32,
                  static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
                  data + rowBytes * static_cast<std::size_t>(top));
  }
  // Either the frame's own bits or packed_, which the next upload may overwrite or reallocate.
  return data;
}

}  // namespace zin::linux

// A new frame into a window's 32-bit background pixmap: premultiplied BGRA rows, packed as
// the server takes them, in bands of what it accepts in one request.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "core/frame_pipeline.h"

namespace zin::linux {

class FrameUploader {
 public:
  explicit FrameUploader(xcb_connection_t* c);
  ~FrameUploader();
  FrameUploader(const FrameUploader&) = delete;
  FrameUploader& operator=(const FrameUploader&) = delete;

  // Uploads `frame` into `pixmap` (of the frame's size); a constant alpha below 255 scales
  // every channel. Returns the pixels as sent: rows of exactly width × 4 bytes.
  const std::uint8_t* upload(xcb_pixmap_t pixmap, const BitmapView& frame, std::uint8_t alpha);

 private:
  xcb_connection_t* c_;
  xcb_gcontext_t gc_ = 0;
  std::size_t bandBytes_;
  std::vector<std::uint8_t> packed_;
};

}  // namespace zin::linux

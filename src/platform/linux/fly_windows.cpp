#include "platform/linux/fly_windows.h"

#include <unistd.h>
#include <xcb/shape.h>

#include <algorithm>
#include <vector>

#include "core/error.h"
#include "platform/form.h"
#include "platform/linux/x11_hints.h"
#include "platform/linux/xcb_util.h"

namespace zin::linux {
namespace {

xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) throw Error("X11: the display has no screen " + std::to_string(number));
  return it.data;
}

xcb_visualid_t argbVisual(const xcb_screen_t* screen) {
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
       xcb_depth_next(&depths)) {
    if (depths.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
    }
  }
  throw Error("X11: the display has no 32-bit visual for the flies");
}

std::uint16_t extent(int value) {
  return static_cast<std::uint16_t>(std::max(1, value));
}

}  // namespace

struct FlyWindows::Window {
  xcb_window_t id = 0;
  ui::Form* form = nullptr;
  ui::Rect geometry;
  bool mapped = false;
  bool above = false;
  xcb_pixmap_t pixmap = 0;
  int pixmapWidth = 0;
  int pixmapHeight = 0;
  // The alpha of the frame shown now, and the shapes cut from it (held, not borrowed).
  AlphaMask mask;
  std::shared_ptr<const FrameShapes> shapes;
  bool outlined = false;  // the bounding shape is set
};

FlyWindows::FlyWindows(xcb_connection_t* connection, int screenNumber, int doubleClickMs,
                       int doubleClickDistance, Dispatch dispatch)
    : c_(connection),
      root_(screenOf(c_, screenNumber)->root),
      visual_(argbVisual(screenOf(c_, screenNumber))),
      compositor_(c_, root_, screenNumber),
      uploader_(c_),
      shapes_(c_),
      doubleClicks_(doubleClickMs, doubleClickDistance),
      dispatch_(std::move(dispatch)) {
  colormap_ = xcb_generate_id(c_);
  check(c_, xcb_create_colormap_checked(c_, XCB_COLORMAP_ALLOC_NONE, colormap_, root_, visual_));
  atoms_ = {internAtom(c_, "_NET_WM_STATE"),
            internAtom(c_, "_NET_WM_STATE_ABOVE"),
            internAtom(c_, "_NET_WM_STATE_SKIP_TASKBAR"),
            internAtom(c_, "_NET_WM_STATE_SKIP_PAGER"),
            internAtom(c_, "_NET_WM_WINDOW_TYPE"),
            internAtom(c_, "_NET_WM_WINDOW_TYPE_UTILITY"),
            internAtom(c_, "_NET_WM_NAME"),
            internAtom(c_, "UTF8_STRING"),
            internAtom(c_, "_MOTIF_WM_HINTS"),
            internAtom(c_, "_NET_WM_PID")};
}

FlyWindows::~FlyWindows() {
  while (!windows_.empty()) destroy(windows_.begin()->first);
  xcb_free_colormap(c_, colormap_);
  xcb_flush(c_);
}

FlyWindows::Window* FlyWindows::find(xcb_window_t window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

xcb_window_t FlyWindows::create(ui::Form& form, const ui::Rect& b, const std::string& title) {
  const xcb_window_t id = xcb_generate_id(c_);
  const std::uint32_t events = XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                               XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW;
  // Background and border pixels, override-redirect (no), events, colormap: in mask order.
  const std::uint32_t values[] = {0, 0, 0, events, colormap_};
  check(c_, xcb_create_window_checked(c_, 32, id, root_, static_cast<std::int16_t>(b.left),
                                      static_cast<std::int16_t>(b.top), extent(b.width()),
                                      extent(b.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
                                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL |
                                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK |
                                          XCB_CW_COLORMAP,
                                      values));
  auto w = std::make_unique<Window>();
  w->id = id;
  w->form = &form;
  w->geometry = b;
  const xcb_atom_t type = atoms_.typeUtility;
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atoms_.windowType, XCB_ATOM_ATOM, 32, 1,
                      &type);
  // Never focused: a fly takes no keys and must not take the activation from the user's work.
  WmHints hints;
  hints.flags = WmHints::kInputHint | WmHints::kStateHint;
  hints.initialState = WmHints::kNormalState;
  setWmHints(c_, id, hints);
  MotifWmHints motif;
  motif.flags = MotifWmHints::kDecorationsHint;
  setMotifHints(c_, id, atoms_.motifHints, motif);
  static const char wmClass[] = "zintara\0Zintara";
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof wmClass, wmClass);
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atoms_.wmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
  writeState(*w);
  windows_[id] = std::move(w);
  setTitle(id, title);
  setGeometry(id, b);
  return id;
}

void FlyWindows::destroy(xcb_window_t window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  if (it->second->pixmap) xcb_free_pixmap(c_, it->second->pixmap);
  xcb_destroy_window(c_, window);
  windows_.erase(it);
  doubleClicks_.forget(window);
}

void FlyWindows::setTitle(xcb_window_t window, const std::string& title) {
  if (!find(window)) return;
  const auto length = static_cast<std::uint32_t>(title.size());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      length, title.data());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atoms_.wmName, atoms_.utf8, 8, length,
                      title.data());
}

void FlyWindows::setGeometry(xcb_window_t window, const ui::Rect& b) {
  Window* w = find(window);
  if (!w) return;
  const std::int32_t width = extent(b.width());
  const std::int32_t height = extent(b.height());
  // Placed where the program says and of a fixed size, so the window manager neither
  // places nor resizes it.
  WmSizeHints size;
  size.flags = WmSizeHints::kUserPosition | WmSizeHints::kUserSize | WmSizeHints::kProgramPosition |
               WmSizeHints::kProgramSize | WmSizeHints::kMinSize | WmSizeHints::kMaxSize;
  size.x = b.left;
  size.y = b.top;
  size.width = size.minWidth = size.maxWidth = width;
  size.height = size.minHeight = size.maxHeight = height;
  setWmNormalHints(c_, window, size);
  const std::uint32_t values[] = {
      static_cast<std::uint32_t>(b.left), static_cast<std::uint32_t>(b.top),
      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  xcb_configure_window(c_, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  w->geometry = b;
}

void FlyWindows::move(xcb_window_t window, int x, int y) {
  Window* w = find(window);
  if (!w || (w->geometry.left == x && w->geometry.top == y)) return;
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  w->geometry = {x, y, x + w->geometry.width(), y + w->geometry.height()};
}

void FlyWindows::writeState(const Window& w) {
  std::vector<xcb_atom_t> states{atoms_.skipTaskbar, atoms_.skipPager};
  if (w.above) states.push_back(atoms_.stateAbove);
  writeInitialState(c_, w.id, atoms_.wmState, states);
}

void FlyWindows::setVisible(xcb_window_t window, bool visible) {
  Window* w = find(window);
  if (!w || w->mapped == visible) return;
  w->mapped = visible;
  if (visible) {
    xcb_map_window(c_, window);
  } else {
    xcb_unmap_window(c_, window);
    // The window manager drops the state of a withdrawn window: give it ours again.
    writeState(*w);
  }
}

void FlyWindows::setAbove(xcb_window_t window, bool above) {
  Window* w = find(window);
  if (!w || w->above == above) return;
  w->above = above;
  if (w->mapped) {
    requestStateChange(c_, root_, window, atoms_.wmState, atoms_.stateAbove, above);
  } else {
    writeState(*w);
  }
}

void FlyWindows::raise(xcb_window_t window) {
  if (!find(window)) return;
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void FlyWindows::applyOutline(Window& w) {
  if (compositor_.present() || !w.shapes) {
    // A compositor blends the half-transparent pixels: the whole square is the window.
    if (w.outlined) {
      xcb_xfixes_set_window_shape_region(c_, w.id, XCB_SHAPE_SK_BOUNDING, 0, 0, XCB_NONE);
      w.outlined = false;
    }
    return;
  }
  xcb_xfixes_set_window_shape_region(c_, w.id, XCB_SHAPE_SK_BOUNDING, 0, 0, w.shapes->outline.id());
  w.outlined = true;
}

bool FlyWindows::present(xcb_window_t window, const BitmapView& frame, int x, int y,
                         std::uint8_t alpha) {
  Window* w = find(window);
  if (!w || frame.width <= 0 || frame.height <= 0) return false;
  const int width = frame.width;
  const int height = frame.height;
  bool newPixmap = false;
  if (!w->pixmap || w->pixmapWidth != width || w->pixmapHeight != height) {
    if (w->pixmap) xcb_free_pixmap(c_, w->pixmap);
    w->pixmap = xcb_generate_id(c_);
    if (!succeeded(c_, xcb_create_pixmap_checked(c_, 32, w->pixmap, window, extent(width),
                                                 extent(height)))) {
      w->pixmap = 0;
      return false;
    }
    w->pixmapWidth = width;
    w->pixmapHeight = height;
    newPixmap = true;
  }
  const std::uint8_t* sent = uploader_.upload(w->pixmap, frame, alpha);

  classifyAlpha(sent, width, height, static_cast<std::ptrdiff_t>(width) * 4, scratch_);
  // Another alpha pattern has other shapes (each pattern has its own).
  if (scratch_ != w->mask) {
    w->shapes = shapes_.shapesOf(scratch_);
    std::swap(w->mask, scratch_);
    xcb_xfixes_set_window_shape_region(c_, window, XCB_SHAPE_SK_INPUT, 0, 0, w->shapes->input.id());
    if (!compositor_.present()) applyOutline(*w);
  }

  if (w->geometry.width() != width || w->geometry.height() != height) {
    setGeometry(window, {x, y, x + width, y + height});
  } else {
    move(window, x, y);
  }
  // The window keeps its pixmap as its background (the server refers to it, it does not
  // copy it): a new frame in the pixmap only needs the window cleared to show.
  if (newPixmap) xcb_change_window_attributes(c_, window, XCB_CW_BACK_PIXMAP, &w->pixmap);
  xcb_clear_area(c_, 0, window, 0, 0, 0, 0);
  return true;
}

void FlyWindows::flush() {
  xcb_flush(c_);
}

void FlyWindows::compositorChanged() {
  for (auto& [id, w] : windows_) {
    applyOutline(*w);
    // Some compositors (xcompmgr) take a window's new outline only when the window moves: a
    // fly standing still would keep the old one. A move there and back renews it.
    if (!w->mapped) continue;
    const ui::Rect at = w->geometry;
    move(id, at.left + 1, at.top);
    move(id, at.left, at.top);
  }
  xcb_flush(c_);
}

void FlyWindows::pointerMoved(xcb_window_t window, int x, int y) {
  if (Window* w = find(window)) {
    ui::Form* form = w->form;
    dispatch_([form, x, y] { form->nativeMouseMove(x, y); });
  }
}

bool FlyWindows::handleEvent(const xcb_generic_event_t* event) {
  switch (event->response_type & 0x7F) {
    case XCB_MOTION_NOTIFY: {
      const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
      if (!find(motion->event)) return false;
      pointerMoved(motion->event, motion->event_x, motion->event_y);
      return true;
    }
    case XCB_ENTER_NOTIFY: {
      // Windows tells a window the mouse moved also when the window arrives under a still
      // pointer.
      const auto* enter = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
      if (!find(enter->event)) return false;
      pointerMoved(enter->event, enter->event_x, enter->event_y);
      return true;
    }
    case XCB_BUTTON_PRESS: {
      const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
      Window* w = find(press->event);
      if (!w) return false;
      // A single press means nothing to a fly: it only starts a pair.
      if (press->detail == XCB_BUTTON_INDEX_1 &&
          doubleClicks_.press(press->event, press->time, press->event_x, press->event_y)) {
        ui::Form* form = w->form;
        dispatch_([form] { form->nativeDblClick(); });
      }
      return true;
    }
    case XCB_BUTTON_RELEASE: {
      const auto* release = reinterpret_cast<const xcb_button_release_event_t*>(event);
      return find(release->event) != nullptr;
    }
    default:
      break;
  }
  const bool compositing = compositor_.present();
  if (!compositor_.handle(event)) return false;
  if (compositor_.present() != compositing) compositorChanged();
  return true;
}

}  // namespace zin::linux

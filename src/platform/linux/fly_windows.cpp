#include "platform/linux/fly_windows.h"

#include <unistd.h>
#include <xcb/shape.h>

#include <algorithm>
#include <limits>
#include <utility>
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
  bool mapped = false;   // shown, as the program asked
  bool mapSent = false;  // the map request has gone out
  bool above = false;
  bool overrideRedirect = false;
  xcb_pixmap_t pixmap = 0;
  int pixmapWidth = 0;
  int pixmapHeight = 0;
  // The alpha of the frame shown now, and the shapes cut from it (held, not borrowed).
  AlphaMask mask;
  std::shared_ptr<const FrameShapes> shapes;
  bool outlined = false;  // the bounding shape is set
  // The input region the server has, and for Frame the shapes it was cut from.
  InputRegion input = InputRegion::Whole;
  std::shared_ptr<const FrameShapes> inputShapes;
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
  emptyRegion_ = xcb_generate_id(c_);
  xcb_xfixes_create_region(c_, emptyRegion_, 0, nullptr);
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
  if (pointerAsked_) xcb_discard_reply(c_, pointerAsked_->sequence);
  xcb_xfixes_destroy_region(c_, emptyRegion_);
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
  std::erase(pendingMaps_, window);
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

void FlyWindows::setOverrideRedirect(Window& w, bool on) {
  if (w.overrideRedirect == on) return;
  const std::uint32_t value = on ? 1 : 0;
  xcb_change_window_attributes(c_, w.id, XCB_CW_OVERRIDE_REDIRECT, &value);
  w.overrideRedirect = on;
}

void FlyWindows::setVisible(xcb_window_t window, bool visible) {
  Window* w = find(window);
  if (!w || w->mapped == visible) return;
  w->mapped = visible;
  if (visible) {
    // Its creator makes a new fly topmost right after showing it: a window that is to be on
    // top never gets a window manager's frame only to lose it again.
    pendingMaps_.push_back(window);
    return;
  }
  std::erase(pendingMaps_, window);
  if (!w->mapSent) return;
  xcb_unmap_window(c_, window);
  w->mapSent = false;
  // The window manager drops the state of a withdrawn window: give it ours again.
  writeState(*w);
}

void FlyWindows::setAbove(xcb_window_t window, bool above) {
  Window* w = find(window);
  if (!w || w->above == above) return;
  w->above = above;
  if (!w->mapSent) {
    writeState(*w);
    return;
  }
  // On top or not is managed or not, which a window takes only when it is mapped: map it
  // again. Taken from the window manager, it goes to the top; given to it, the window
  // manager puts it at the top of the windows not on top.
  xcb_unmap_window(c_, window);
  setOverrideRedirect(*w, above);
  writeState(*w);
  xcb_map_window(c_, window);
}

void FlyWindows::mapPending() {
  for (xcb_window_t window : std::exchange(pendingMaps_, {})) {
    Window* w = find(window);
    if (!w || !w->mapped || w->mapSent) continue;
    setOverrideRedirect(*w, w->above);
    applyInput(*w);
    xcb_map_window(c_, window);
    w->mapSent = true;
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
    if (!compositor_.present()) applyOutline(*w);
  }

  if (w->geometry.width() != width || w->geometry.height() != height) {
    setGeometry(window, {x, y, x + width, y + height});
  } else {
    move(window, x, y);
  }
  applyInput(*w);
  // The window keeps its pixmap as its background (the server refers to it, it does not
  // copy it): a new frame in the pixmap only needs the window cleared to show.
  if (newPixmap) xcb_change_window_attributes(c_, window, XCB_CW_BACK_PIXMAP, &w->pixmap);
  xcb_clear_area(c_, 0, window, 0, 0, 0, 0);
  return true;
}

void FlyWindows::applyInput(Window& w) {
  if (!w.mapped) return;
  const bool compositing = compositor_.present();
  const bool shown = w.input == InputRegion::Frame && w.inputShapes == w.shapes;
  InputRegion wanted =
      wantedInputRegion(compositing, compositing && pointerNear(w), w.input, shown);
  // A window that has shown nothing yet has nothing the pointer could reach.
  if (wanted == InputRegion::Frame && !w.shapes) wanted = InputRegion::Empty;
  if (wanted == w.input && (wanted != InputRegion::Frame || shown)) return;
  xcb_xfixes_region_t region = XCB_NONE;
  if (wanted == InputRegion::Empty) region = emptyRegion_;
  if (wanted == InputRegion::Frame) region = w.shapes->input.id();
  xcb_xfixes_set_window_shape_region(c_, w.id, XCB_SHAPE_SK_INPUT, 0, 0, region);
  w.input = wanted;
  w.inputShapes = wanted == InputRegion::Frame ? w.shapes : nullptr;
}

// A reading asked for at the end of a round serves until the end of the next: two ticks of
// 15.625 ms. One older (the rounds paused, or came late) tells nothing.
constexpr int kPointerTicksOld = 2;
constexpr std::chrono::microseconds kPointerServes{kPointerTicksOld * 15'625};

bool FlyWindows::pointerNear(const Window& w) const {
  if (!pointerKnown_ || Clock::now() - pointerSeenAt_ > kPointerServes) return true;
  const ui::Rect& g = w.geometry;
  return pointerMayReach({g.left, g.top, g.right, g.bottom}, pointerX_, pointerY_,
                         kPointerTicksOld);
}

void FlyWindows::askPointer() {
  if (pointerAsked_) xcb_discard_reply(c_, pointerAsked_->sequence);
  pointerAsked_ = xcb_query_pointer(c_, root_);
  pointerAskedAt_ = Clock::now();
}

void FlyWindows::readPointer() {
  if (!pointerAsked_) return;
  pointerSeenAt_ = pointerAskedAt_;
  const Reply<xcb_query_pointer_reply_t> reply{
      xcb_query_pointer_reply(c_, *std::exchange(pointerAsked_, std::nullopt), nullptr)};
  // On another screen the pointer is over none of ours.
  pointerKnown_ = reply != nullptr;
  if (reply && reply->same_screen) {
    pointerX_ = reply->root_x;
    pointerY_ = reply->root_y;
  } else if (reply) {
    pointerX_ = pointerY_ = std::numeric_limits<std::int16_t>::min();
  }
}

bool FlyWindows::watchingPointer() const {
  if (!compositor_.present()) return false;
  return std::any_of(windows_.begin(), windows_.end(), [](const auto& entry) {
    return entry.second->mapped && entry.second->input == InputRegion::Empty;
  });
}

void FlyWindows::flush() {
  mapPending();
  xcb_flush(c_);
}

void FlyWindows::afterTick() {
  if (compositor_.present()) {
    // The reading asked for a round ago has long arrived: no wait for the server. After a
    // pause it is too old: ask again and wait.
    if (!pointerAsked_ || Clock::now() - pointerAskedAt_ > kPointerServes * 3 / 4) askPointer();
    readPointer();
    for (auto& [id, w] : windows_) applyInput(*w);
    askPointer();
  } else if (pointerAsked_) {
    xcb_discard_reply(c_, std::exchange(pointerAsked_, std::nullopt)->sequence);
    pointerKnown_ = false;
  }
  flush();
}

void FlyWindows::compositorChanged() {
  if (compositor_.present()) {
    // The input regions take over from the outlines now: where is the pointer?
    askPointer();
    readPointer();
  }
  for (auto& [id, w] : windows_) {
    applyOutline(*w);
    applyInput(*w);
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

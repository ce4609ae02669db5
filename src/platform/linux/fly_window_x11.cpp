// Fly windows on X: creation with the window manager's hints, frames as background
// pixmaps, input and bounding shapes from the frame's alpha, the compositor watch, and the
// pointer (motion, presses, double clicks) routed to the window's form.
#include "platform/linux/fly_window_x11.h"

#include <unistd.h>
#include <xcb/shape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/form.h"

namespace zin::x11 {
namespace {

// Flag bits and the normal state of the ICCCM WM_HINTS property: the input and initial-state
// fields are set.
constexpr std::uint32_t kInputHint = 1;
constexpr std::uint32_t kStateHint = 2;
constexpr std::uint32_t kNormalState = 1;
// Flag bits of the ICCCM WM_SIZE_HINTS property: user and program position and size, minimum and
// maximum size.
constexpr std::uint32_t kUSPosition = 1, kUSSize = 2, kPPosition = 4, kPSize = 8, kPMinSize = 16,
                        kPMaxSize = 32;
// Motif hints flag saying the decorations field is given; left at 0, that field asks for no
// decorations.
constexpr std::uint32_t kMotifDecorations = 2;
// _NET_WM_STATE client message actions, and the source indication of a normal application.
constexpr std::uint32_t kStateRemove = 0, kStateAdd = 1;
constexpr std::uint32_t kSourceApplication = 1;

// One blocking round trip per name; the atom is created if new, and a failed request gives
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(reply);
  return result;
}

}  // namespace

// One fly window's state as this side knows it; owned by windows_, so its address holds until
// destroy.
struct FlyWindows::Window {
  xcb_window_t id = 0;
  ui::Form* form = nullptr;
  ui::Rect geometry;
  // What the program asked for; setStateAtom picks the client message or the property by it.
  bool mapped = false;
  bool above = false;
  xcb_pixmap_t pixmap = 0;
  int pixmapWidth = 0;
  int pixmapHeight = 0;
  // The alpha classes of the frame shown now (see classesOf) and their regions.
  std::vector<std::uint8_t> classes;
  // Points into regions_; regionsOf sets it to null on every window when it empties the cache.
  const Regions* regions = nullptr;
  // Whether a bounding shape is set on the server, so applyShape removes one only when there is
  // one.
  bool shaped = false;
};

FlyWindows::FlyWindows(xcb_connection_t* connection, int screenNumber, int doubleClickMs,
                       int doubleClickDistance, Dispatch dispatch)
    : c_(connection),
      dispatch_(std::move(dispatch)),
      doubleClickMs_(doubleClickMs),
      doubleClickDistance_(doubleClickDistance) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  // Walks to the screen numbered screenNumber; with fewer screens it.rem ends at 0 and the next
  // line throws.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) throw std::runtime_error("X11: no screen");
  root_ = it.data->root;
  // Takes the first TrueColor visual of depth 32; visual_ stays 0 (no visual) until one is found,
  // which also stops the outer loop.
  for (auto depths = xcb_screen_allowed_depths_iterator(it.data); depths.rem && !visual_;
       xcb_depth_next(&depths)) {
    if (depths.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
        visual_ = v.data->visual_id;
        break;
      }
    }
  }
  if (!visual_) throw std::runtime_error("X11: the display has no 32-bit visual for the flies");
  // A window whose visual is not the root's needs a colormap of that visual, else the server
  // refuses to create it.
  colormap_ = xcb_generate_id(c_);
  xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap_, root_, visual_);
  intern();
  // The compositor's selection is per screen: screen 0 gives _NET_WM_CM_S0.
  const std::string cm = "_NET_WM_CM_S" + std::to_string(screenNumber);
  atoms_.cmSelection = atom(c_, cm.c_str());
  watchCompositor();
}

FlyWindows::~FlyWindows() {
  while (!windows_.empty()) destroy(windows_.begin()->first);
  for (const auto& [key, r] : regions_) {
    xcb_xfixes_destroy_region(c_, r.input);
    xcb_xfixes_destroy_region(c_, r.shape);
  }
  if (gc_) xcb_free_gc(c_, gc_);
  xcb_free_colormap(c_, colormap_);
  xcb_flush(c_);
}

void FlyWindows::intern() {
  atoms_.wmState = atom(c_, "_NET_WM_STATE");
  atoms_.stateAbove = atom(c_, "_NET_WM_STATE_ABOVE");
  atoms_.skipTaskbar = atom(c_, "_NET_WM_STATE_SKIP_TASKBAR");
  atoms_.skipPager = atom(c_, "_NET_WM_STATE_SKIP_PAGER");
  atoms_.windowType = atom(c_, "_NET_WM_WINDOW_TYPE");
  atoms_.typeUtility = atom(c_, "_NET_WM_WINDOW_TYPE_UTILITY");
  atoms_.wmName = atom(c_, "_NET_WM_NAME");
  atoms_.utf8 = atom(c_, "UTF8_STRING");
  atoms_.motifHints = atom(c_, "_MOTIF_WM_HINTS");
  atoms_.wmPid = atom(c_, "_NET_WM_PID");
}

void FlyWindows::watchCompositor() {
  // XFixes must be told the client's version before any other XFixes request; a null reply or an
  // absent extension ends the constructor with an exception.
  xcb_xfixes_query_version_reply_t* version =
      xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr);
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_xfixes_id);
  if (!version || !ext || !ext->present) {
    free(version);
    throw std::runtime_error("X11: the display has no XFixes extension");
  }
  free(version);
  xfixesEvent_ = ext->first_event;
  // Reports on the root every owner change of the compositor selection, including the owner's
  // window going away or its client closing.
  xcb_xfixes_select_selection_input(c_, root_, atoms_.cmSelection,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_.cmSelection), nullptr);
  // A compositor is running when the selection has an owner; a failed reply counts as none.
  compositing_ = owner && owner->owner != XCB_NONE;
  free(owner);
}

bool FlyWindows::MaskLess::operator()(const std::vector<std::uint8_t>& a,
                                      const std::vector<std::uint8_t>& b) const {
  // Orders by size first, then by bytes; two empty vectors compare equal, which keeps a strict
  // ordering for the map.
  if (a.size() != b.size()) return a.size() < b.size();
  return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
}

FlyWindows::Window* FlyWindows::find(xcb_window_t window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

xcb_window_t FlyWindows::create(ui::Form& form, const ui::Rect& b, const std::string& title) {
  const xcb_window_t id = xcb_generate_id(c_);
  const std::uint32_t events = XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                               XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW;
  // Values in mask-bit order: background pixel, border pixel, override-redirect off, events,
  // colormap; the border pixel is needed with the 32-bit visual.
  const std::uint32_t values[] = {0, 0, 0, events, colormap_};
  // Width and height are raised to 1 since X takes no zero size.
  xcb_create_window(c_, 32, id, root_, static_cast<std::int16_t>(b.left),
                    static_cast<std::int16_t>(b.top),
                    static_cast<std::uint16_t>(std::max(1, b.width())),
                    static_cast<std::uint16_t>(std::max(1, b.height())), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_,
                    XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                        XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                    values);
  auto w = std::make_unique<Window>();
  w->id = id;
  w->form = &form;
  w->geometry = b;
  const std::uint32_t type[] = {atoms_.typeUtility};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atoms_.windowType, XCB_ATOM_ATOM, 32, 1, type);
  // Nine fields: flags, then input 0 so the window is never given the focus, then initial state
  // normal; the rest stay unset.
  const std::uint32_t hints[9] = {kInputHint | kStateHint, 0, kNormalState};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                      hints);
  // Five fields: flags, functions, decorations 0, input mode, status.
  const std::uint32_t motif[5] = {kMotifDecorations, 0, 0, 0, 0};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atoms_.motifHints, atoms_.motifHints, 32, 5,
                      motif);
  // Instance and class, each ended by a NUL; sizeof counts the final one too.
  static const char wmClass[] = "zintara\0Zintara";
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof wmClass, wmClass);
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atoms_.wmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
  Window& ref = *w;
  windows_[id] = std::move(w);
  // The window is not mapped yet, so this writes the initial _NET_WM_STATE property (skip taskbar
  // and pager).
  setStateAtom(ref, 0, false);
  setTitle(id, title);
  // Also writes the fixed size hints, so the window manager has them before the window is first
  // mapped.
  setGeometry(id, b);
  return id;
}

void FlyWindows::destroy(xcb_window_t window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // Regions stay in the cache for other windows with the same alpha pattern.
  if (it->second->pixmap) xcb_free_pixmap(c_, it->second->pixmap);
  xcb_destroy_window(c_, window);
  windows_.erase(it);
  // A pair cannot span a window that is gone.
  if (lastPress_.window == window) lastPress_ = {};
}

void FlyWindows::setTitle(xcb_window_t window, const std::string& title) {
  if (!find(window)) return;
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atoms_.wmName, atoms_.utf8, 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
}

void FlyWindows::setGeometry(xcb_window_t window, const ui::Rect& b) {
  Window* w = find(window);
  if (!w) return;
  const std::uint32_t width = static_cast<std::uint32_t>(std::max(1, b.width()));
  const std::uint32_t height = static_cast<std::uint32_t>(std::max(1, b.height()));
  // Placed where the program says and of a fixed size, so the window manager neither
  // places nor resizes it.
  std::uint32_t normal[18] = {};
  // Eighteen fields: flags, then x, y, width, height, minimum and maximum size. A 40 by 30
  // rectangle sets all three sizes to 40 and 30, so nothing can resize the window.
  normal[0] = kUSPosition | kUSSize | kPPosition | kPSize | kPMinSize | kPMaxSize;
  normal[1] = static_cast<std::uint32_t>(b.left);
  normal[2] = static_cast<std::uint32_t>(b.top);
  normal[3] = normal[5] = normal[7] = width;
  normal[4] = normal[6] = normal[8] = height;
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, normal);
  const std::uint32_t values[] = {static_cast<std::uint32_t>(b.left),
                                  static_cast<std::uint32_t>(b.top), width, height};
  xcb_configure_window(c_, window,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  w->geometry = b;
}

void FlyWindows::move(xcb_window_t window, int x, int y) {
  Window* w = find(window);
  // An unchanged position sends nothing; the stored size is kept.
  if (!w || (w->geometry.left == x && w->geometry.top == y)) return;
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  w->geometry = {x, y, x + w->geometry.width(), y + w->geometry.height()};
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
    setStateAtom(*w, 0, false);
  }
}

void FlyWindows::setStateAtom(Window& w, xcb_atom_t atomToChange, bool on) {
  const xcb_window_t id = w.id;
  // The flag is kept even when no message goes out, so a later rewrite of the property includes
  // it.
  if (atomToChange == atoms_.stateAbove) w.above = on;
  // A mapped window's state belongs to the window manager: a change goes as a client message to
  // the root, with the substructure masks window managers listen on.
  if (w.mapped && atomToChange) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = atoms_.wmState;
    message.data.data32[0] = on ? kStateAdd : kStateRemove;
    message.data.data32[1] = atomToChange;
    message.data.data32[3] = kSourceApplication;
    xcb_send_event(c_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    return;
  }
  if (w.mapped) return;
  // An unmapped window's property is rewritten whole: skip taskbar and pager, plus above when it
  // is set.
  std::vector<std::uint32_t> state{atoms_.skipTaskbar, atoms_.skipPager};
  if (w.above) state.push_back(atoms_.stateAbove);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atoms_.wmState, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(state.size()), state.data());
}

void FlyWindows::setAbove(xcb_window_t window, bool above) {
  Window* w = find(window);
  if (!w || w->above == above) return;
  setStateAtom(*w, atoms_.stateAbove, above);
}

void FlyWindows::raise(xcb_window_t window) {
  if (!find(window)) return;
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

// Regions for one alpha pattern; a known key returns the cached regions, whose references stay
// valid in the std::map until the cache is emptied.
const FlyWindows::Regions& FlyWindows::regionsOf(const std::vector<std::uint8_t>& key) {
  if (auto it = regions_.find(key); it != regions_.end()) return it->second;
  // A bound on what one program run can hold, for frames that are not sprites.
  if (regions_.size() >= 512) {
    for (const auto& [k, r] : regions_) {
      xcb_xfixes_destroy_region(c_, r.input);
      xcb_xfixes_destroy_region(c_, r.shape);
    }
    regions_.clear();
    for (auto& [window, w] : windows_) {
      w->classes.clear();
      w->regions = nullptr;
    }
  }
  // Width and height are stored low byte first: bytes 0x2C and 0x01 give 300.
  const int width = key[0] | (key[1] << 8);
  const int height = key[2] | (key[3] << 8);
  const std::uint8_t* classes = key.data() + 4;
  Regions made;
  // Classes are 0, 1 or 3: kSeen matches 1 and 3, kSolid matches only 3. Each row gives
  // one-pixel-high runs: a row 0 1 1 0 3 gives input runs at x 1 (width 2) and x 4 (width 1), and
  // one shape run at x 4.
  for (const std::uint8_t wanted : {kSeen, kSolid}) {
    std::vector<xcb_rectangle_t> runs;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = classes + static_cast<std::ptrdiff_t>(y) * width;
      int x = 0;
      while (x < width) {
        if ((row[x] & wanted) != wanted) {
          ++x;
          continue;
        }
        const int start = x;
        while (x < width && (row[x] & wanted) == wanted) ++x;
        runs.push_back({static_cast<std::int16_t>(start), static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(x - start), 1});
      }
    }
    const xcb_xfixes_region_t id = xcb_generate_id(c_);
    xcb_xfixes_create_region(c_, id, static_cast<std::uint32_t>(runs.size()), runs.data());
    (wanted == kSeen ? made.input : made.shape) = id;
  }
  return regions_.emplace(key, made).first->second;
}

namespace {

// A frame's alpha in classes, as a map key: width and height, then per pixel kSeen where
// alpha > 0 (the mouse reaches it) and kSolid too where alpha >= 128 (it stays in the shape
// without a compositor). One pass without branches.
void classesOf(const std::uint8_t* pixels, int width, int height, int stride,
               std::vector<std::uint8_t>& key) {
  // Four header bytes, then one byte per pixel; width and height are each kept in two bytes.
  key.resize(4 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  key[0] = static_cast<std::uint8_t>(width);
  key[1] = static_cast<std::uint8_t>(width >> 8);
  key[2] = static_cast<std::uint8_t>(height);
  key[3] = static_cast<std::uint8_t>(height >> 8);
  std::uint8_t* out = key.data() + 4;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* px = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // Alpha is the fourth byte of each pixel: alpha 0 gives class 0, alpha 5 gives 1, alpha 200
      // gives 1 | 2 = 3.
      const std::uint8_t a = px[x * 4 + 3];
      *out++ = static_cast<std::uint8_t>((a != 0) | ((a >> 7) << 1));
    }
  }
}

bool sameMask(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

void FlyWindows::applyShape(Window& w) {
  // With a compositor, or before any regions exist, the window is its whole rectangle: a set shape
  // is removed with XCB_NONE.
  if (compositing_ || !w.regions) {
    if (w.shaped) {
      xcb_xfixes_set_window_shape_region(c_, w.id, XCB_SHAPE_SK_BOUNDING, 0, 0, XCB_NONE);
      w.shaped = false;
    }
    return;
  }
  xcb_xfixes_set_window_shape_region(c_, w.id, XCB_SHAPE_SK_BOUNDING, 0, 0, w.regions->shape);
  w.shaped = true;
}

bool FlyWindows::present(xcb_window_t window, const BitmapView& frame, int x, int y,
                         std::uint8_t alpha) {
  Window* w = find(window);
  if (!w || frame.width <= 0 || frame.height <= 0) return false;
  const int width = frame.width;
  const int height = frame.height;
  bool newPixmap = false;
  // A new pixmap is made only when the frame's size changes; newPixmap then sets it as the
  // background below.
  if (!w->pixmap || w->pixmapWidth != width || w->pixmapHeight != height) {
    newPixmap = true;
    if (w->pixmap) xcb_free_pixmap(c_, w->pixmap);
    w->pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 32, w->pixmap, window, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    w->pixmapWidth = width;
    w->pixmapHeight = height;
  }
  // One graphics context, made on the first pixmap, serves every pixmap: all have depth 32 on the
  // same root.
  if (!gc_) {
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, w->pixmap, 0, nullptr);
  }
  // X takes rows of exactly width × 4 bytes; a constant alpha below 255 scales every channel
  // of the premultiplied pixels.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const std::uint8_t* data = frame.bits;
  // The frame goes as it is only when its rows are packed and alpha is 255; otherwise it is copied
  // into upload_. Alpha 128 turns a byte of 200 into 200 * 128 / 255 = 100; the arithmetic is in
  // int, so it cannot overflow.
  if (frame.stride != static_cast<std::ptrdiff_t>(rowBytes) || alpha != 255) {
    upload_.resize(rowBytes * static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r) {
      const std::uint8_t* src = frame.row(r);
      std::uint8_t* dst = upload_.data() + rowBytes * static_cast<std::size_t>(r);
      if (alpha == 255) {
        std::memcpy(dst, src, rowBytes);
      } else {
        for (std::size_t i = 0; i < rowBytes; ++i)
          dst[i] = static_cast<std::uint8_t>(src[i] * alpha / 255);
      }
    }
    data = upload_.data();
  }
  // In bands, to stay within the server's request size whatever the frame's size.
  const int band = std::max(1, static_cast<int>(65536 / rowBytes));
  for (int top = 0; top < height; top += band) {
    const int rows = std::min(band, height - top);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w->pixmap, gc_, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0, 32,
                  static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
                  data + rowBytes * static_cast<std::size_t>(top));
  }

  // Classes come from the bytes sent, so a constant alpha below 255 lowers the alpha the classes
  // see: a pixel alpha of 200 at alpha 128 becomes 100, class 1.
  classesOf(data, width, height, static_cast<int>(rowBytes), classes_);
  if (!sameMask(classes_, w->classes)) {
    // Copied, not pointed at: making the new regions may empty the cache and free the old.
    const Regions before = w->regions ? *w->regions : Regions{};
    const Regions& now = regionsOf(classes_);
    // The swap keeps the old buffer as scratch for the next frame.
    w->classes.swap(classes_);
    w->regions = &now;
    if (before.input != now.input) {
      xcb_xfixes_set_window_shape_region(c_, window, XCB_SHAPE_SK_INPUT, 0, 0, now.input);
    }
    // The shape is also set when the window has none yet, as on its first frame or after a
    // compositor left.
    if (!compositing_ && (before.shape != now.shape || !w->shaped)) applyShape(*w);
  }

  // A new size goes through setGeometry so the size hints follow; otherwise move sends nothing
  // when the position is the same.
  if (w->geometry.width() != width || w->geometry.height() != height) {
    setGeometry(window, {x, y, x + width, y + height});
  } else {
    move(window, x, y);
  }
  // The window keeps its pixmap as its background (the server refers to it, it does not
  // copy it): a new frame in the pixmap only needs the window cleared to show.
  if (newPixmap) xcb_change_window_attributes(c_, window, XCB_CW_BACK_PIXMAP, &w->pixmap);
  // Width and height 0 clear to the window's edges; no exposures are asked for.
  xcb_clear_area(c_, 0, window, 0, 0, 0, 0);
  return true;
}

void FlyWindows::flush() {
  xcb_flush(c_);
}

void FlyWindows::compositorChanged(bool present) {
  // Only a change reshapes the windows; the input shapes stay, since they do not depend on the
  // compositor.
  if (present == compositing_) return;
  compositing_ = present;
  for (auto& [id, w] : windows_) {
    applyShape(*w);
    // Some compositors (xcompmgr) take a window's new shape only when the window moves: a
    // fly standing still would keep the old outline. A move there and back renews it.
    if (!w->mapped) continue;
    const ui::Rect at = w->geometry;
    // Unmapped windows are skipped; move sends both requests, since the position differs each
    // time.
    move(id, at.left + 1, at.top);
    move(id, at.left, at.top);
  }
  xcb_flush(c_);
}

void FlyWindows::pointerPressed(Window& w, const xcb_button_press_event_t& press) {
  // Timestamps are unsigned, so the difference holds across their wraparound; distance is tested
  // per axis. With 500 ms and 4 pixels, presses at times 1000 and 1400 at (10, 10) and (12, 13)
  // make a pair.
  const bool second = lastPress_.window == press.event &&
                      press.time - lastPress_.time <= static_cast<std::uint32_t>(doubleClickMs_) &&
                      std::abs(press.event_x - lastPress_.x) <= doubleClickDistance_ &&
                      std::abs(press.event_y - lastPress_.y) <= doubleClickDistance_;
  ui::Form* form = w.form;
  if (second) {
    // A third press starts a new pair, as on Windows.
    lastPress_ = {};
    dispatch_([form] { form->nativeDblClick(); });
    return;
  }
  // A single press means nothing to a fly: it only starts a pair.
  lastPress_ = {press.event, press.time, press.event_x, press.event_y};
}

bool FlyWindows::handleEvent(const xcb_generic_event_t* event) {
  // The top bit only marks events sent by a client; masking it lets those match too.
  const std::uint8_t type = event->response_type & 0x7F;
  switch (type) {
    case XCB_MOTION_NOTIFY: {
      const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
      Window* w = find(motion->event);
      if (!w) return false;
      ui::Form* form = w->form;
      const int x = motion->event_x;
      const int y = motion->event_y;
      dispatch_([form, x, y] { form->nativeMouseMove(x, y); });
      return true;
    }
    case XCB_ENTER_NOTIFY: {
      // Windows tells a window the mouse moved also when the window arrives under a still
      // pointer.
      const auto* enter = reinterpret_cast<const xcb_enter_notify_event_t*>(event);
      Window* w = find(enter->event);
      if (!w) return false;
      ui::Form* form = w->form;
      const int x = enter->event_x;
      const int y = enter->event_y;
      dispatch_([form, x, y] { form->nativeMouseMove(x, y); });
      return true;
    }
    case XCB_BUTTON_PRESS: {
      const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
      Window* w = find(press->event);
      if (!w) return false;
      // Other buttons are taken as ours but do nothing.
      if (press->detail == XCB_BUTTON_INDEX_1) pointerPressed(*w, *press);
      return true;
    }
    case XCB_BUTTON_RELEASE: {
      const auto* release = reinterpret_cast<const xcb_button_release_event_t*>(event);
      return find(release->event) != nullptr;
    }
    default:
      break;
  }
  // XFixes events are numbered from the extension's base; only the selection notify is handled
  // here.
  if (xfixesEvent_ && type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != atoms_.cmSelection) return false;
    // Present only when the compositor selection got an owner; a destroyed window or a closed
    // client means none.
    compositorChanged(notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                      notify->owner != XCB_NONE);
    return true;
  }
  return false;
}

}  // namespace zin::x11

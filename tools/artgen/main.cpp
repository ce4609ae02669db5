// artgen: draws Zintara's sprites, icons, button picture and the setup's side picture and
// writes them under the resources folder given on the command line. See README.md.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fly.h"
#include "pixel_art.h"
#include "png_writer.h"
#include "side_picture.h"
#include "sprite_names.h"
#include "win_images.h"

namespace fs = std::filesystem;
using namespace artgen;

namespace {

// Clockwise from straight up. Each lies within a few degrees of both the bearing of the
// direction's walking step and the round heading the direction is known by, so that a fly
// always walks head first.
constexpr std::array<double, 8> kHeadings{332.7, 18.7, 59.2, 109.4, 149.2, 199.9, 242.7, 291.8};

// Frame counts per pose; describe() reports them, and spriteNamed() uses them as the upper bound
// on a name's frame number.
constexpr int kWalkFrames = 6;
constexpr int kIdleFrames = 5;

// Sprites land mid-way in the size band the program's packaging was laid out for.
constexpr std::size_t kMinSpriteBytes = 3895;
// encode() aims for the target size and throws if the result falls outside this band.
constexpr std::size_t kMaxSpriteBytes = 4717;
constexpr std::size_t kTargetSpriteBytes = 4300;

// `image` ends up with its transparent pixels recoloured by encode(), and `png` is filled in there
// as well.
struct Sprite {
  std::string name;
  int direction;
  FlyFrame frame;
  Image image;
  std::vector<std::uint8_t> png;
};

// Scrambles the bits of a 32-bit value, so that neighbouring inputs give unrelated outputs;
// colourTransparent uses it for a pattern that looks random but repeats exactly.
std::uint32_t mix(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}

// Hashes the sprite name into a seed, so each sprite gets its own sprinkle pattern and every run
// produces the same bytes.
std::uint32_t nameSeed(const std::string& s) {
  std::uint32_t h = 2166136261U;
  for (unsigned char c : s) h = (h ^ c) * 16777619U;
  return h;
}

// Invisible pixels get loud colours on purpose: a renderer that forgets to premultiply
// shows them at once. A checker of white and black, sprinkled with other colours; the
// sprinkle density is what tunes the file size.
void colourTransparent(Image& img, std::uint32_t seed, std::uint32_t density) {
  // Every colour has alpha 0, so the recolouring never changes what a correct renderer shows.
  constexpr std::array<Rgba, 6> kLoud{{{255, 255, 255, 0},
                                       {0, 0, 0, 0},
                                       {255, 0, 255, 0},
                                       {0, 255, 0, 0},
                                       {255, 255, 0, 0},
                                       {0, 128, 255, 0}}};
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      Rgba& p = img.at(x, y);
      // Only fully transparent pixels change; partly transparent edge pixels keep their colour.
      if (p.a != 0) continue;
      // y * 64 + x gives each pixel its own key as long as the image is at most 64 pixels wide.
      const std::uint32_t h = mix(seed ^ mix(static_cast<std::uint32_t>(y * 64 + x)));
      // 6-pixel squares: for x = 7, y = 0, (1 + 0) % 2 = 1 picks black.
      p = kLoud[(x / 6 + y / 6) % 2];
      // The low 12 bits run from 0 to 4095, so about density/4096 of the transparent pixels are
      // sprinkled, and a density of 4096 sprinkles all of them.
      if ((h & 0xFFF) < density) {
        // Bit 12 chooses between a palette colour and a colour built from the hash's upper bytes.
        p = (h >> 12) & 1
                ? kLoud[((h >> 13) & 0xFF) % kLoud.size()]
                : Rgba{static_cast<std::uint8_t>(h >> 16), static_cast<std::uint8_t>(h >> 24),
                       static_cast<std::uint8_t>(h >> 8), 0};
      }
    }
}

std::string describe(const Sprite& s) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Zintara house fly seen from above, %s frame %d of %d, heading %.1f degrees "
                "clockwise from up.",
                s.frame.pose == Pose::Walking ? "walking" : "idle (rubbing its front legs)",
                s.frame.frame, s.frame.pose == Pose::Walking ? kWalkFrames : kIdleFrames,
                s.frame.headingDeg);
  return text;
}

void encode(Sprite& s) {
  const SpriteMetadata meta{"Zintara artgen", describe(s)};
  const std::uint32_t seed = nameSeed(s.name);
  std::uint32_t lo = 0, hi = 4096;
  // Finds the smallest density whose PNG is at least the target size, assuming size grows with
  // density. Each trial recolours a fresh copy of the clean image. If no density reaches the
  // target, lo ends at 4096.
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    Image trial = s.image;
    colourTransparent(trial, seed, mid);
    if (encodeSpritePng(trial, meta).size() < kTargetSpriteBytes)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The image itself is recoloured as well, so the contact sheet shows exactly the pixels that
  // were encoded.
  colourTransparent(s.image, seed, lo);
  s.png = encodeSpritePng(s.image, meta);
  if (s.png.size() < kMinSpriteBytes || s.png.size() > kMaxSpriteBytes)
    throw std::runtime_error(s.name + ": " + std::to_string(s.png.size()) +
                             " bytes is outside the sprite size band");
}

// "3_5" or "L3_5" (snprintf rather than string concatenation, which trips a false
// -Wrestrict in GCC 12's optimiser).
std::string spriteName(Pose pose, int direction, int frame) {
  // The longest name, such as "L8_6", needs 5 bytes with its terminator.
  char name[8];
  std::snprintf(name, sizeof name, "%s%d_%d", pose == Pose::Idle ? "L" : "", direction, frame);
  return name;
}

// The pose, direction and frame a name of the build's list stands for.
Sprite spriteNamed(const std::string& name) {
  const Pose pose = name.starts_with('L') ? Pose::Idle : Pose::Walking;
  int d = 0, f = 0;
  const int frames = pose == Pose::Idle ? kIdleFrames : kWalkFrames;
  // Rebuilding the name rejects forms that sscanf would accept, such as "3_5x" or "03_5": both
  // parse as direction 3, frame 5, but spriteName gives "3_5".
  if (std::sscanf(name.c_str() + (pose == Pose::Idle ? 1 : 0), "%d_%d", &d, &f) != 2 || d < 1 ||
      d > 8 || f < 1 || f > frames || spriteName(pose, d, f) != name)
    throw std::runtime_error("no fly to draw for the sprite name " + name);
  // Direction d takes its heading from kHeadings[d - 1]; image and png are filled later.
  return {name, d, {kHeadings[d - 1], pose, f}, {}, {}};
}

std::vector<Sprite> drawSprites() {
  std::vector<Sprite> sprites;
  // Any name in the build's list that does not parse stops the whole run before anything is drawn.
  for (const char* name : zin::kSpriteNames) sprites.push_back(spriteNamed(name));
  for (Sprite& s : sprites) {
    s.image = drawFly(s.frame, FlyStyle{});
    encode(s);
  }
  return sprites;
}

// The large icon shows the fly a little askew, as it mostly walks; at every other size a
// desktop's icon theme asks for it is the same fly drawn afresh, except at 16 pixels, where
// only the picture placed by hand stays sharp.
constexpr std::array<int, 6> kIconSizes{16, 32, 48, 64, 128, 256};

Image icon(int size) {
  if (size == 16) return drawSmallFly();
  // Stroke and body measures are given for 48 pixels and scaled by size/48: at 32 pixels, k is
  // about 0.667 and the first measure about 0.81.
  const double k = size / 48.0;
  return drawFly({330, Pose::Walking, 2}, {size, 1.22 * k, 25.8 * k, 20.6 * k});
}

std::vector<std::uint8_t> iconPng(const Image& img) {
  char description[96];
  std::snprintf(description, sizeof description,
                "Zintara program icon: a house fly seen from above, %d x %d pixels.", img.width,
                img.height);
  return encodeSpritePng(img, {"Zintara artgen", description});
}

// The file is truncated first; a failed open or write leaves the stream failed, and that becomes
// an exception.
void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// ---- contact sheet

cairo_surface_t* toSurface(const Image& img) {
  // Cairo's ARGB32 expects premultiplied colour in native-endian 32-bit words, so each pixel is
  // converted rather than copied.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
  // Flushing before writing to the data directly, and marking it dirty afterwards, keeps cairo
  // from working with stale pixels.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const Rgba p = img.at(x, y);
      // Premultiplies with rounding: c = 255, a = 128 gives (32640 + 127) / 255 = 128.
      auto pre = [&](std::uint8_t c) { return static_cast<std::uint32_t>((c * p.a + 127) / 255); };
      reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
          (static_cast<std::uint32_t>(p.a) << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
    }
  cairo_surface_mark_dirty(s);
  return s;
}

// 12-pixel squares clipped to the rectangle, in dark or light greys, so transparent parts show
// against either background.
void checker(cairo_t* cr, double x, double y, double w, double h, bool dark) {
  const double a = dark ? 0.16 : 0.93, b = dark ? 0.24 : 0.82;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  for (int j = 0; j * 12 < h; ++j)
    for (int i = 0; i * 12 < w; ++i) {
      const double v = (i + j) % 2 ? a : b;
      cairo_set_source_rgb(cr, v, v, v);
      cairo_rectangle(cr, x + i * 12, y + j * 12, 12, 12);
      cairo_fill(cr);
    }
  cairo_restore(cr);
}

void put(cairo_t* cr, const Image& img, double x, double y, int zoom) {
  cairo_surface_t* s = toSurface(img);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, zoom, zoom);
  cairo_set_source_surface(cr, s, 0, 0);
  // Nearest-neighbour filtering keeps each pixel a sharp square when zoomed.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(s);
}

void writeContactSheet(const fs::path& path, const std::vector<Sprite>& sprites,
                       const std::vector<Image>& extras) {
  // Each cell holds a 60-pixel sprite zoomed 4 times plus a 4-pixel margin on each side; a panel
  // is 11 cells by 8.
  constexpr int kZoom = 4, kCell = 60 * kZoom + 8, kGap = 24;
  const int panelW = 11 * kCell, panelH = 8 * kCell;
  int extrasH = 0;
  // The extras row fits each picture zoomed, then once more at full size beneath it, plus 24
  // pixels of margin.
  for (const Image& img : extras) extrasH = std::max(extrasH, img.height * (kZoom + 1) + 24);
  const int width = 2 * panelW + 3 * kGap, height = panelH + extrasH + 3 * kGap;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_paint(cr);
  // The same layout is drawn twice, on a light and then a dark checker, so edges can be judged
  // against both.
  for (int panel = 0; panel < 2; ++panel) {
    const double left = kGap + panel * (panelW + kGap);
    checker(cr, left, kGap, panelW, panelH, panel == 1);
    for (std::size_t i = 0; i < sprites.size(); ++i) {
      const int row = static_cast<int>(i) / 11, col = static_cast<int>(i) % 11;
      put(cr, sprites[i].image, left + col * kCell + 4, kGap + row * kCell + 4, kZoom);
    }
    double x = left;
    const double top = kGap + panelH + kGap;
    checker(cr, left, top, panelW, extrasH, panel == 1);
    for (const Image& img : extras) {
      put(cr, img, x + 8, top + 8, kZoom);
      put(cr, img, x + 8, top + 16 + img.height * kZoom, 1);
      x += img.width * kZoom + 24;
    }
  }
  // The context is destroyed before the PNG is written, so all drawing has reached the surface.
  cairo_destroy(cr);
  if (cairo_surface_write_to_png(sheet, path.string().c_str()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path.string());
  cairo_surface_destroy(sheet);
}

void printSummary(const std::vector<Sprite>& sprites) {
  int minOpaque = 1 << 30, maxOpaque = 0, minPartial = 1 << 30, maxPartial = 0;
  std::size_t minSize = ~std::size_t{0}, maxSize = 0;
  long zero = 0, partial = 0, opaque = 0;
  for (const Sprite& s : sprites) {
    int o = 0, p = 0;
    for (const Rgba& px : s.image.pixels) {
      o += px.a == 255;
      p += px.a > 0 && px.a < 255;
      zero += px.a == 0;
    }
    opaque += o;
    partial += p;
    minOpaque = std::min(minOpaque, o);
    maxOpaque = std::max(maxOpaque, o);
    minPartial = std::min(minPartial, p);
    maxPartial = std::max(maxPartial, p);
    minSize = std::min(minSize, s.png.size());
    maxSize = std::max(maxSize, s.png.size());
  }
  // Dividing the total by 100 makes each count divided by it a percentage.
  const double total = static_cast<double>(zero + partial + opaque) / 100;
  std::printf(
      "%zu sprites: opaque %d-%d, partial %d-%d, %zu-%zu bytes; "
      "alpha 0 %.1f %%, partial %.1f %%, opaque %.1f %%\n",
      sprites.size(), minOpaque, maxOpaque, minPartial, maxPartial, minSize, maxSize, zero / total,
      partial / total, opaque / total);
}

}  // namespace

// Exit codes: 0 when done, 1 on any exception including a bad argument, 2 when no resources folder
// is given.
int main(int argc, char** argv) {
  try {
    fs::path resources, sheet;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // The first argument not starting with "-" is the resources folder; --contact-sheet takes
      // the next argument as the sheet path.
      if (arg == "--contact-sheet" && i + 1 < argc)
        sheet = argv[++i];
      else if (resources.empty() && !arg.starts_with("-"))
        resources = arg;
      else
        throw std::runtime_error("unexpected argument " + arg);
    }
    if (resources.empty()) {
      std::fprintf(stderr, "usage: artgen RESOURCES_DIR [--contact-sheet SHEET.png]\n");
      return 2;
    }

    const std::vector<Sprite> sprites = drawSprites();
    fs::create_directories(resources / "sprites");
    for (const Sprite& s : sprites) writeFile(resources / "sprites" / (s.name + ".png"), s.png);

    // The 48- and 16-pixel icons are drawn once and reused for the .ico files and the PNG icons,
    // so every format shows the same pixels.
    const Image big = icon(48), small = icon(16), like = drawLikeButton();
    writeFile(resources / "zintara.ico", encodeIco({big, small}));
    writeFile(resources / "settings16.ico", encodeIco({small}));
    writeFile(resources / "like.bmp", encodeBmp8(like));
    const Image side = drawSidePicture();
    writeFile(resources / "setup-side.bmp", encodeBmp24(side));
    // The icon theme's files for desktops other than Windows.
    fs::create_directories(resources / "icons");
    for (int size : kIconSizes) {
      // Sizes other than 48 and 16 are drawn afresh by icon().
      const Image img = size == 48 ? big : size == 16 ? small : icon(size);
      writeFile(resources / "icons" / ("zintara-" + std::to_string(size) + ".png"), iconPng(img));
    }

    printSummary(sprites);
    // Written after the summary, and only when asked for, with the icons, button picture and side
    // picture as the extras row.
    if (!sheet.empty()) writeContactSheet(sheet, sprites, {big, small, like, side});
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artgen: %s\n", e.what());
    return 1;
  }
}

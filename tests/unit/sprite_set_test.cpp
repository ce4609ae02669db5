// The committed artwork, read back with the program's own PNG reader: file form, geometry,
// headings, shadow and the animation properties the fly behaviour relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "core/fly_behaviour.h"
#include "core/png_reader.h"
#include "sprite_names.h"

namespace zin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Every file the tests read lies under this folder, fixed by the build, so the tests check the
// committed files and not a copy.
const fs::path kResources = ZIN_RESOURCES_DIR;

// Bearing of each direction's walking step, degrees clockwise from straight up.
constexpr std::array<double, 8> kStepBearing{333.4, 18.4, 56.3, 111.8, 146.3, 201.8, 243.4, 296.6};
// With eight directions, the program can name 8 × (6 + 5) = 88 sprites, and the first test expects
// exactly that many in the build's list.
constexpr int kWalkFrames = 6;
constexpr int kIdleFrames = 5;

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector rather than an
// exception.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The test's own spelling of the names: direction 3, frame 2 gives "3_2" walking and "L3_2" idle.
// SpriteRow loads files by these names.
std::string walkName(int d, int f) {
  return std::to_string(d) + "_" + std::to_string(f);
}
std::string idleName(int d, int f) {
  return "L" + walkName(d, f);
}

// The list the build embeds (cmake/sprites.cmake).
std::vector<std::string> allNames() {
  // Copies the embedded array so the tests can sort it and build sets from it.
  return {std::begin(kSpriteNames), std::end(kSpriteNames)};
}

struct Pixel {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  // What a correct renderer shows: the colour of an invisible pixel does not count.
  bool looksLike(const Pixel& o) const {
    // Alpha must match exactly, and colour is compared only for visible pixels. For example,
    // {255,255,255,0} looks like {0,0,0,0}, but {255,255,255,1} does not look like {0,0,0,1}.
    return a == o.a && (a == 0 || (r == o.r && g == o.g && b == o.b));
  }
};

struct Sprite {
  std::vector<Pixel> px;  // 60 × 60, rows from the top
  // Indexes as y × 60 + x, so it is only right for 60 × 60 images. The header check in
  // EverySpriteHasTheFileFormAndPixelBudget confirms that size.
  const Pixel& at(int x, int y) const { return px[static_cast<std::size_t>(y) * 60 + x]; }
};

Sprite load(const std::string& name) {
  // Joins the decoder's colour rows, three bytes per pixel, with its separate alpha rows into one
  // RGBA pixel. Pixels are pushed row by row from the top.
  const PngImage img = decodePng(readFile(kResources / "sprites" / (name + ".png")));
  Sprite s;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const std::uint8_t* c = img.colourRow(y) + x * 3;
      s.px.push_back({c[0], c[1], c[2], img.alphaRow(y)[x]});
    }
  return s;
}

// Counts the visible differences index by index. b must hold at least as many pixels as a.
int changedPixels(const Sprite& a, const Sprite& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i) n += !a.px[i].looksLike(b.px[i]);
  return n;
}

// The opaque body: centroid, and the heading read off the image alone: the main axis of
// the body's second moments, pointed at the eyes (the purple pixels).
struct Body {
  // Means of the fully opaque pixels only, so the soft edge and the faint shadow do not pull the
  // centroid.
  double cx = 0, cy = 0;
  double ux = 0, uy = 0;  // unit vector towards the head, screen y down
  int opaque = 0;
  double headingDeg() const {
    // With screen y pointing down, atan2(ux, -uy) measures clockwise from up: up (0,−1) gives 0°,
    // right (1,0) gives 90° and left (−1,0) gives −90°. Adding 360 and taking fmod maps that to
    // 270.
    return std::fmod(std::atan2(ux, -uy) * 180 / std::numbers::pi + 360, 360);
  }
};

Body measureBody(const Sprite& s) {
  Body b;
  double ex = 0, ey = 0;
  int eyes = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const Pixel& p = s.at(x, y);
      // Only alpha 255 counts as body, the same rule the moments below use.
      if (p.a != 255) continue;
      ++b.opaque;
      b.cx += x;
      b.cy += y;
      // Eye pixels are those whose red and blue each exceed green by more than 24.
      if (p.r > p.g + 24 && p.b > p.g + 24) {
        ++eyes;
        ex += x;
        ey += y;
      }
    }
  // Without body or eyes, the centroid and the axis stay zero instead of dividing by zero. The
  // tests that use the result then fail on their own checks.
  if (b.opaque == 0 || eyes == 0) return b;
  b.cx /= b.opaque;
  b.cy /= b.opaque;
  // Central second moments of the opaque pixels about the centroid just found.
  double mxx = 0, myy = 0, mxy = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x)
      if (s.at(x, y).a == 255) {
        mxx += (x - b.cx) * (x - b.cx);
        myy += (y - b.cy) * (y - b.cy);
        mxy += (x - b.cx) * (y - b.cy);
      }
  // Half of atan2(2·mxy, mxx − myy) is the angle of the body's long axis. It gives a line, not a
  // direction, so it can point at the tail.
  const double axis = 0.5 * std::atan2(2 * mxy, mxx - myy);
  b.ux = std::cos(axis);
  b.uy = std::sin(axis);
  // If the axis points away from the eye centroid (negative dot product), it is reversed so that
  // ux, uy run from the body towards the head.
  if (b.ux * (ex / eyes - b.cx) + b.uy * (ey / eyes - b.cy) < 0) {
    b.ux = -b.ux;
    b.uy = -b.uy;
  }
  return b;
}

double angleBetween(double a, double b) {
  // Smallest angle between two bearings. For 350 and 10, the difference is 340, which is over 180,
  // so the result is 20.
  const double d = std::fmod(std::fabs(a - b), 360);
  return d > 180 ? 360 - d : d;
}

// The build's list holds every frame a fly can name, once, and nothing else: a name missing
// from it is a fly that fails to draw on the day it first turns that way.
TEST(SpriteSet, TheBuildEmbedsExactlyTheFramesAFlyCanName) {
  std::vector<std::string> named;
  for (int d = 1; d <= 8; ++d) {
    // Names come from the program's own walkingSpriteName and idleSpriteName, not from walkName
    // and idleName, so a change in the program's spelling shows here.
    for (int f = 1; f <= kWalkFrames; ++f) named.push_back(walkingSpriteName(d, f));
    for (int f = 1; f <= kIdleFrames; ++f) named.push_back(idleSpriteName(d, f));
  }
  std::vector<std::string> listed = allNames();
  // The set is only as large as the list when the list holds no duplicate.
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
  std::ranges::sort(named);
  // Both lists are sorted because the build's list need not follow the program's order.
  std::ranges::sort(listed);
  EXPECT_EQ(listed, named);
}

TEST(SpriteSet, FolderHoldsExactlyTheSpriteNames) {
  std::set<std::string> found;
  // Extra files and missing files both fail, because the directory listing must equal the list
  // with ".png" added.
  for (const auto& entry : fs::directory_iterator(kResources / "sprites"))
    found.insert(entry.path().filename().string());
  std::set<std::string> expected;
  for (const std::string& name : allNames()) expected.insert(name + ".png");
  EXPECT_EQ(found, expected);
}

TEST(SpriteSet, EverySpriteHasTheFileFormAndPixelBudget) {
  // pngChunkTypes gives the chunk types in file order, so an extra, missing or moved chunk fails.
  const std::vector<std::string> chunkOrder{"IHDR", "tEXt", "iTXt", "IDAT", "IEND"};
  for (const std::string& name : allNames()) {
    SCOPED_TRACE(name);
    const Bytes bytes = readFile(kResources / "sprites" / (name + ".png"));
    EXPECT_GE(bytes.size(), 3895u);
    EXPECT_LE(bytes.size(), 4717u);
    EXPECT_EQ(pngChunkTypes(bytes), chunkOrder);
    const PngHeader h = decodePng(bytes).header();
    // In PNG terms, these values mean 60 × 60, 8 bits per channel, colour type 6 (RGBA), the
    // standard compression and filter, and no interlace.
    EXPECT_EQ(std::vector<int>({static_cast<int>(h.width), static_cast<int>(h.height), h.bitDepth,
                                h.colourType, h.compression, h.filter, h.interlace}),
              std::vector<int>({60, 60, 8, 6, 0, 0, 0}));

    const Sprite s = load(name);
    int opaque = 0, partial = 0;
    // The bounds start empty (left 60, right −1), so the first pixel with any alpha sets all four.
    int left = 60, top = 60, right = -1, bottom = -1;
    // Distinct colours of fully transparent pixels, whose colour must not show on screen.
    std::set<std::array<int, 3>> hiddenColours;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        const Pixel& p = s.at(x, y);
        opaque += p.a == 255;
        partial += p.a > 0 && p.a < 255;
        if (p.a == 0) {
          hiddenColours.insert({p.r, p.g, p.b});
          continue;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    // These counts keep each frame near the shared pixel budget: 160–185 opaque and 698–834 partly
    // transparent pixels.
    EXPECT_GE(opaque, 160);
    EXPECT_LE(opaque, 185);
    EXPECT_GE(partial, 698);
    EXPECT_LE(partial, 834);
    EXPECT_GE(left, 2);
    EXPECT_LE(right, 49);
    EXPECT_GE(top, 2);
    EXPECT_LE(bottom, 54);
    // Invisible pixels carry white, black and more, so a renderer that forgets to
    // premultiply shows the fault at once.
    EXPECT_TRUE(hiddenColours.contains({255, 255, 255}));
    EXPECT_TRUE(hiddenColours.contains({0, 0, 0}));
    EXPECT_GE(hiddenColours.size(), 3u);

    const Body body = measureBody(s);
    EXPECT_NEAR(body.cx, 28, 2);
    EXPECT_NEAR(body.cy, 28, 2);
  }
}

// One instance per direction 1 to 8. SetUp loads that direction's 6 walking and 5 idle frames in
// frame order.
class SpriteRow : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    for (int f = 1; f <= kWalkFrames; ++f) walk.push_back(load(walkName(GetParam(), f)));
    for (int f = 1; f <= kIdleFrames; ++f) idle.push_back(load(idleName(GetParam(), f)));
  }
  std::vector<Sprite> walk, idle;
};

TEST_P(SpriteRow, EveryFrameFacesAlongTheStepHeadFirst) {
  // Direction d uses kStepBearing[d − 1]. Every walking and idle frame must point within 10° of
  // it, head first.
  const double bearing = kStepBearing[GetParam() - 1];
  for (const auto* frames : {&walk, &idle})
    for (const Sprite& s : *frames)
      EXPECT_LE(angleBetween(measureBody(s).headingDeg(), bearing), 10);
}

TEST_P(SpriteRow, ShadowFallsToTheLowerLeftOfTheBody) {
  // Only the first walking and first idle frame are checked, because the shadow is taken to be
  // alike across frames.
  for (const Sprite& s : {walk[0], idle[0]}) {
    const Body body = measureBody(s);
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        const Pixel& p = s.at(x, y);
        // Shadow pixels are faint (alpha 1 to 31) and dark (every channel below 80).
        if (p.a > 0 && p.a < 32 && std::max({p.r, p.g, p.b}) < 80) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    // An ASSERT here, because the means below divide by n.
    ASSERT_GT(n, 0);
    // Lower left in screen terms: more than one pixel left of the body centroid (smaller x) and
    // more than one pixel below it (larger y).
    EXPECT_LT(sx / n - body.cx, -1);
    EXPECT_GT(sy / n - body.cy, 1);
  }
}

TEST_P(SpriteRow, WalkingFramesShareOneOpaqueBody) {
  for (int f = 1; f < kWalkFrames; ++f)
    for (std::size_t i = 0; i < walk[0].px.size(); ++i) {
      const Pixel &first = walk[0].px[i], &other = walk[f].px[i];
      // Any pixel that is fully opaque in either frame must look the same in both. Only pixels
      // that are partly transparent in both frames may change between walking frames.
      if (first.a == 255 || other.a == 255) {
        ASSERT_TRUE(first.looksLike(other)) << "frame " << f + 1 << ", pixel " << i;
      }
    }
}

TEST_P(SpriteRow, AnimationsLoopWithoutAJump) {
  for (const auto* frames : {&walk, &idle}) {
    const std::size_t n = frames->size();
    int largestStep = 0;
    // Neighbouring frames must differ, and the largest such step is recorded.
    for (std::size_t f = 0; f + 1 < n; ++f) {
      const int step = changedPixels((*frames)[f], (*frames)[f + 1]);
      EXPECT_GT(step, 0) << "frames " << f + 1 << " and " << f + 2 << " are the same";
      largestStep = std::max(largestStep, step);
    }
    // Wrapping from the last frame to the first may change no more than the largest neighbouring
    // step. For steps 40, 55 and 48, the wrap may change at most 55 pixels.
    EXPECT_LE(changedPixels((*frames)[n - 1], (*frames)[0]), largestStep) << n << " frames";
  }
}

TEST_P(SpriteRow, IdleFramesMoveOnlyTheLegsInFrontOfTheHead) {
  const Body body = measureBody(idle[0]);
  std::set<int> changed;
  // Collects every pixel index that differs from idle frame 0 in any idle frame.
  for (const Sprite& s : idle)
    for (int i = 0; i < 3600; ++i)
      if (!s.px[i].looksLike(idle[0].px[i])) changed.insert(i);
  EXPECT_GE(changed.size(), 71u);
  EXPECT_LE(changed.size(), 84u);
  for (int i : changed) {
    // Index i is pixel (i % 60, i / 60). Its projection on the head axis from the centroid must be
    // positive, meaning in front of the body's middle, towards the head.
    const double along = (i % 60 - body.cx) * body.ux + (i / 60 - body.cy) * body.uy;
    EXPECT_GT(along, 0) << "pixel " << i % 60 << "," << i / 60 << " is behind the head";
  }
}

// Range(1, 9) excludes its end, giving directions 1 to 8.
INSTANTIATE_TEST_SUITE_P(Directions, SpriteRow, testing::Range(1, 9));

// ---- icons and button picture: a few lines of little-endian parsing, no platform headers.

std::uint32_t le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  // Builds the value from the highest byte down. Bytes 0x34 0x12 read with size 2 give 0x1234.
  // b.at throws on a short buffer, which gtest reports as a failure.
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

// height is half the DIB's stored height, and dib holds the whole image entry, starting with its
// 40-byte header.
struct IconImage {
  int width, height, bitCount;
  Bytes dib;
};

std::vector<IconImage> readIco(const fs::path& path) {
  const Bytes b = readFile(path);
  // The ICO header has reserved 0, type 1 and the image count at offset 4. Each 16-byte directory
  // entry from offset 6 gives the data size at +8 and the file offset at +12.
  EXPECT_EQ(le(b, 0, 2), 0u);
  EXPECT_EQ(le(b, 2, 2), 1u);
  std::vector<IconImage> images;
  for (std::uint32_t i = 0; i < le(b, 4, 2); ++i) {
    const std::size_t e = 6 + 16 * i;
    const std::uint32_t size = le(b, e + 8, 4), offset = le(b, e + 12, 4);
    const Bytes dib(b.begin() + offset, b.begin() + offset + size);
    // A classic DIB entry: BITMAPINFOHEADER, twice the height for colour and mask, no
    // compression.
    EXPECT_EQ(le(dib, 0, 4), 40u);
    // Stored height must be twice the width, so each entry is square once halved.
    EXPECT_EQ(le(dib, 8, 4), 2 * le(dib, 4, 4));
    EXPECT_EQ(le(dib, 16, 4), 0u);
    // Bit count is read at DIB offset 14.
    images.push_back({static_cast<int>(le(dib, 4, 4)), static_cast<int>(le(dib, 8, 4) / 2),
                      static_cast<int>(le(dib, 14, 2)), dib});
  }
  return images;
}

TEST(ProgramPictures, IconsHoldTheFlyAt48And16Pixels) {
  const std::vector<IconImage> main = readIco(kResources / "zintara.ico");
  ASSERT_EQ(main.size(), 2u);
  std::set<std::pair<int, int>> sizes;
  for (const IconImage& img : main) {
    sizes.insert({img.width, img.height});
    EXPECT_EQ(img.bitCount, 32);
    // Transparent corner, and some fully opaque body.
    const std::size_t row = static_cast<std::size_t>(img.width) * 4;
    EXPECT_EQ(img.dib.at(40 + 3), 0);
    bool opaque = false;
    for (std::size_t i = 40 + 3; i < 40 + row * img.height; i += 4) opaque |= img.dib[i] == 255;
    EXPECT_TRUE(opaque);
  }
  EXPECT_EQ(sizes, (std::set<std::pair<int, int>>{{48, 48}, {16, 16}}));

  const std::vector<IconImage> settings = readIco(kResources / "settings16.ico");
  ASSERT_EQ(settings.size(), 1u);
  // The settings icon's only image must be byte for byte the main icon's 16-pixel entry.
  const IconImage& small = main[0].width == 16 ? main[0] : main[1];
  EXPECT_EQ(settings[0].dib, small.dib);
}

// Straight RGBA, rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<Pixel> px;
  const Pixel& at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

Picture fromPng(const fs::path& path) {
  const PngImage img = decodePng(readFile(path));
  Picture p{img.width(), img.height(), {}};
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const std::uint8_t* c = img.colourRow(y) + x * 3;
      // A PNG without alpha counts as fully opaque.
      p.px.push_back({c[0], c[1], c[2], img.hasAlpha() ? img.alphaRow(y)[x] : std::uint8_t{255}});
    }
  return p;
}

// A 32-bit icon entry: BGRA rows from the bottom after the header.
Picture fromIcon(const IconImage& icon) {
  // Row y from the top is stored at row height − 1 − y. Stored B, G, R, A bytes are reordered to
  // RGBA.
  Picture p{icon.width, icon.height, {}};
  for (int y = 0; y < icon.height; ++y)
    for (int x = 0; x < icon.width; ++x) {
      const std::size_t at =
          40 + (static_cast<std::size_t>(icon.height - 1 - y) * icon.width + x) * 4;
      p.px.push_back(
          {icon.dib.at(at + 2), icon.dib.at(at + 1), icon.dib.at(at), icon.dib.at(at + 3)});
    }
  return p;
}

bool looksTheSame(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (std::size_t i = 0; i < a.px.size(); ++i)
    if (!a.px[i].looksLike(b.px[i])) return false;
  return true;
}

// Where the opaque body sits, as a fraction of the picture's side, and how much of the
// picture it covers.
struct Coverage {
  double cx = 0, cy = 0, share = 0;
};

// Uses pixel centres (x + 0.5) so fractions match across sizes. A single opaque pixel at (0,0) in
// 16 × 16 gives cx = 0.5 / 16 = 0.03125.
Coverage coverage(const Picture& p) {
  Coverage c;
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y).a == 255) {
        ++n;
        c.cx += x + 0.5;
        c.cy += y + 0.5;
      }
  // With nothing opaque, all three fractions stay zero rather than dividing by zero.
  if (n == 0) return c;
  c.cx /= n * double(p.width);
  c.cy /= n * double(p.height);
  c.share = n / double(p.width * p.height);
  return c;
}

TEST(ProgramPictures, IconThemeFilesAreTheProgramIconAtEverySize) {
  const std::vector<IconImage> ico = readIco(kResources / "zintara.ico");
  ASSERT_EQ(ico.size(), 2u);
  // The two entries may come in either order.
  const Picture ico48 = fromIcon(ico[0].width == 48 ? ico[0] : ico[1]);
  const Picture ico16 = fromIcon(ico[0].width == 16 ? ico[0] : ico[1]);
  const Coverage reference = coverage(ico48);

  std::set<std::string> expected;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string name = "zintara-" + std::to_string(size) + ".png";
    expected.insert(name);
    const Picture p = fromPng(kResources / "icons" / name);
    ASSERT_EQ(p.width, size);
    ASSERT_EQ(p.height, size);
    for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
      EXPECT_EQ(p.at(x, y).a, 0) << "corner " << x << "," << y;
    // The 16-pixel PNG must match the icon exactly and skips the coverage check. A 16-pixel
    // rendering cannot meet the 0.02 tolerance.
    if (size == 16) {
      EXPECT_TRUE(looksTheSame(p, ico16));
      continue;
    }
    if (size == 48) {
      EXPECT_TRUE(looksTheSame(p, ico48));
    }
    // The same fly in the same place, only finer.
    const Coverage c = coverage(p);
    // Within 2% of the side in both axes, and within 20% in covered share, of the 48-pixel icon.
    EXPECT_NEAR(c.cx, reference.cx, 0.02);
    EXPECT_NEAR(c.cy, reference.cy, 0.02);
    EXPECT_NEAR(c.share / reference.share, 1.0, 0.2);
  }
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(kResources / "icons"))
    found.insert(entry.path().filename().string());
  // The icons folder must hold exactly the six sizes and nothing else.
  EXPECT_EQ(found, expected);
}

TEST(ProgramPictures, LikeButtonIsAPaletteBitmap) {
  const Bytes b = readFile(kResources / "like.bmp");
  ASSERT_GE(b.size(), 54u);
  EXPECT_EQ(le(b, 0, 2), 0x4D42u);  // "BM"
  EXPECT_EQ(le(b, 14, 4), 40u);
  // 49 × 23 pixels at 8 bits per pixel (offset 28), uncompressed (offset 30). A count of 0 at
  // offset 46 also means a full 256-colour palette.
  EXPECT_EQ(le(b, 18, 4), 49u);
  EXPECT_EQ(le(b, 22, 4), 23u);
  EXPECT_EQ(le(b, 28, 2), 8u);
  EXPECT_EQ(le(b, 30, 4), 0u);
  const std::uint32_t colours = le(b, 46, 4);
  EXPECT_TRUE(colours == 0 || colours == 256);
  const std::uint32_t pixelsAt = le(b, 10, 4);
  // The 14-byte file header, the 40-byte info header and a 256-entry palette of 4 bytes each put
  // the pixels at 1078.
  EXPECT_EQ(pixelsAt, 14u + 40 + 256 * 4);
  // Each 49-byte row pads to 52, so the file must be 1078 + 52 × 23 = 2274 bytes.
  EXPECT_EQ(b.size(), pixelsAt + 52u * 23);  // rows padded to 4 bytes
}

// The picture down the left of the setup's first and last pages: the size the setup's pages
// are laid out for, a plain 24-bit bitmap every Windows reads, and a dark fly in the upper
// middle of a ground that is light at the top and darker at the bottom.
TEST(ProgramPictures, SetupSidePictureIsTheFlyOnItsGround) {
  // 164 × 3 = 492 bytes, already a multiple of 4, so the stride is 492 and the pixel data is 492 ×
  // 314 bytes.
  constexpr int kWidth = 164, kHeight = 314, kStride = (kWidth * 3 + 3) / 4 * 4;
  const Bytes b = readFile(kResources / "setup-side.bmp");
  ASSERT_GE(b.size(), 54u);
  EXPECT_EQ(le(b, 0, 2), 0x4D42u);  // "BM"
  // The size field in the file header must equal the real file size.
  EXPECT_EQ(le(b, 2, 4), b.size());
  EXPECT_EQ(le(b, 10, 4), 54u);
  EXPECT_EQ(le(b, 14, 4), 40u);
  EXPECT_EQ(le(b, 18, 4), std::uint32_t{kWidth});
  EXPECT_EQ(le(b, 22, 4), std::uint32_t{kHeight});  // positive: rows bottom up
  EXPECT_EQ(le(b, 26, 2), 1u);
  EXPECT_EQ(le(b, 28, 2), 24u);
  EXPECT_EQ(le(b, 30, 4), 0u);  // BI_RGB
  // An ASSERT, because at() below indexes b without bounds checks.
  ASSERT_EQ(b.size(), 54u + kStride * kHeight);

  auto at = [&](int x, int y) {
    // Row y from the top is stored at row kHeight − 1 − y. Stored bytes are B, G, R.
    const std::size_t i = 54 + static_cast<std::size_t>(kHeight - 1 - y) * kStride + 3 * x;
    return Pixel{b[i + 2], b[i + 1], b[i], 255};
  };
  // Sum of the three channels, 0 to 765.
  auto brightness = [](Pixel p) { return p.r + p.g + p.b; };
  for (const int x : {0, kWidth - 1}) {
    const Pixel top = at(x, 0), bottom = at(x, kHeight - 1);
    EXPECT_GT(brightness(top), 3 * 200);
    EXPECT_LT(brightness(bottom), brightness(top) - 3 * 40);
    EXPECT_GT(bottom.g, bottom.r);  // sage, not grey
    EXPECT_GT(bottom.g, bottom.b);
  }
  long dark = 0;
  double sx = 0, sy = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const Pixel p = at(x, y);
      // Dark means every channel below 60.
      if (std::max({p.r, p.g, p.b}) >= 60) continue;
      ++dark;
      sx += x;
      sy += y;
    }
  EXPECT_GT(dark, 1000);
  EXPECT_LT(dark, 6000);
  // Guards the means below against dividing by zero.
  if (dark == 0) return;
  // The mean x must lie within 15 of 82, and the mean y between 62.8 and 157.
  EXPECT_NEAR(sx / dark, kWidth / 2.0, 15);
  EXPECT_GT(sy / dark, kHeight * 0.2);
  EXPECT_LT(sy / dark, kHeight * 0.5);
}

}  // namespace
}  // namespace zin

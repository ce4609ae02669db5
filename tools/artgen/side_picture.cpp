#include "side_picture.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "fly.h"

namespace artgen {
namespace {

struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..255
};
Rgb mixRgb(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Ground: light at the top, a deeper sage below, and a pool of light where the fly stands.
constexpr Rgb kTop{236, 240, 226};
constexpr Rgb kBottom{128, 158, 134};
constexpr Rgb kLight{250, 251, 242};
constexpr double kFlyX = 86, kFlyY = 112;
constexpr double kFlyScale = 3.5;
constexpr double kFlyHeading = 16;  // degrees clockwise from up
constexpr double kPoolRadius = 118;
constexpr double kPoolStrength = 0.55;

// The trail: footprints left and right of a curve from the bottom edge to behind the fly,
// fading as they get older.
constexpr std::array<double, 8> kTrail{34, 330, 20, 232, 78, 218, 76, 176};  // cubic Bézier
constexpr int kPrints = 17;
constexpr double kPrintSpread = 5.2;
constexpr double kPrintRadius = 1.5;
constexpr Rgb kPrintColour{54, 62, 50};
constexpr double kPrintAlpha = 0.42;

double smoothstep(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

Rgb ground(double x, double y) {
  Rgb c = mixRgb(kTop, kBottom, smoothstep(y / kSideHeight * 1.08 - 0.04));
  const double d = std::hypot(x - kFlyX, (y - kFlyY) * 0.85) / kPoolRadius;
  return mixRgb(c, kLight, kPoolStrength * (1 - smoothstep(d)));
}

struct Pt {
  double x, y;
};
Pt bezier(double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * kTrail[0] + b * kTrail[2] + c * kTrail[4] + d * kTrail[6],
          a * kTrail[1] + b * kTrail[3] + c * kTrail[5] + d * kTrail[7]};
}

// Coverage and opacity of the footprints, 0..1 per pixel.
std::vector<double> footprints() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kSideWidth, kSideHeight);
  cairo_t* cr = cairo_create(s);
  // Evenly spaced along the curve's length rather than its parameter.
  std::vector<Pt> pts;
  std::vector<double> along{0};
  constexpr int kSteps = 400;
  for (int i = 0; i <= kSteps; ++i) {
    pts.push_back(bezier(static_cast<double>(i) / kSteps));
    if (i > 0)
      along.push_back(along.back() + std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y));
  }
  const double length = along.back();
  for (int k = 0; k < kPrints; ++k) {
    const double want = length * k / (kPrints - 1);
    const auto at = std::lower_bound(along.begin(), along.end(), want) - along.begin();
    const auto i = std::clamp<std::ptrdiff_t>(at, 1, kSteps);
    const Pt p = pts[i], q = pts[i - 1];
    const double len = std::hypot(p.x - q.x, p.y - q.y);
    const Pt normal{-(p.y - q.y) / len, (p.x - q.x) / len};
    const double side = k % 2 ? 1 : -1;
    // Newest at the fly's end: the oldest have nearly faded into the ground.
    const double age = 1 - static_cast<double>(k) / (kPrints - 1);
    cairo_set_source_rgba(cr, 0, 0, 0, kPrintAlpha * (1 - 0.85 * age));
    for (int dot = 0; dot < 2; ++dot) {
      // Each print is a close pair of dots: the two feet of a side that touch down together.
      const double shift = (dot - 0.5) * 3.2;
      const double x = p.x + normal.x * kPrintSpread * side + (p.x - q.x) / len * shift;
      const double y = p.y + normal.y * kPrintSpread * side + (p.y - q.y) / len * shift;
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, kPrintRadius * (dot ? 0.8 : 1.0), 0, 2 * std::numbers::pi);
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  std::vector<double> a(static_cast<std::size_t>(kSideWidth) * kSideHeight);
  for (int y = 0; y < kSideHeight; ++y)
    for (int x = 0; x < kSideWidth; ++x)
      a[static_cast<std::size_t>(y) * kSideWidth + x] = data[y * stride + x] / 255.0;
  cairo_surface_destroy(s);
  return a;
}

// An ordered dither hides the steps of the long gradient in 8 bits per channel.
constexpr std::array<int, 16> kBayer{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

std::uint8_t quantise(double v, int x, int y) {
  const double offset = (kBayer[(y % 4) * 4 + x % 4] + 0.5) / 16 - 0.5;
  return static_cast<std::uint8_t>(std::clamp(std::lround(v + offset), 0L, 255L));
}

}  // namespace

Image drawSidePicture() {
  // The fly on a square canvas as tall as the picture, so that its soft shadow is never cut
  // off at a canvas edge inside the picture.
  const int n = kSideHeight;
  const Image fly =
      drawFly({kFlyHeading, Pose::Walking, 2}, {n, kFlyScale, kFlyX, static_cast<double>(kFlyY)});
  const std::vector<double> prints = footprints();

  Image img(kSideWidth, kSideHeight);
  for (int y = 0; y < kSideHeight; ++y)
    for (int x = 0; x < kSideWidth; ++x) {
      Rgb c = ground(x + 0.5, y + 0.5);
      c = mixRgb(c, kPrintColour, prints[static_cast<std::size_t>(y) * kSideWidth + x]);
      const Rgba f = fly.at(x, y);
      c = mixRgb(c, {double(f.r), double(f.g), double(f.b)}, f.a / 255.0);
      img.at(x, y) = {quantise(c.r, x, y), quantise(c.g, x, y), quantise(c.b, x, y), 255};
    }
  return img;
}

}  // namespace artgen

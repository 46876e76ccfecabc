// What a viewer draws around the model to show where it stands: a ground grid on
// the plane under it and the three axes, as polylines of the driver's, depth
// tested with the model so that it hides what lies behind it.
#include <cmath>

#include "frame_state.h"

namespace w5host::frame {
namespace {

// The step of 1, 2 or 5 times a power of ten nearest above `rough`.
double NiceStep(double rough) {
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= rough) return m * power;
  return 10.0 * power;
}

int AxisIndex(UpAxis up) {
  switch (up) {
    case UpAxis::kPlusX: case UpAxis::kMinusX: return 0;
    case UpAxis::kPlusY: case UpAxis::kMinusY: return 1;
    case UpAxis::kPlusZ: case UpAxis::kMinusZ: return 2;
  }
  return 1;
}

bool Negative(UpAxis up) {
  return up == UpAxis::kMinusX || up == UpAxis::kMinusY || up == UpAxis::kMinusZ;
}

constexpr uint32_t kGridColour = 0x909090;
// Red, green and blue, red in bits 0-7.
constexpr uint32_t kAxisColours[3] = {0x0000E0, 0x00C000, 0xE00000};
// Lines to each side of the centre: the grid reaches this many model sizes out.
constexpr double kGridReach = 0.75;
constexpr double kLinesPerSize = 8;

// Where the grid lies: its centre on the ground and its reach to each side.
struct Ground {
  int u, a, b;
  Vec3 centre;
  double step, half;
  int lines;
};

Ground GroundOf(const Bounds& bounds, UpAxis up) {
  Ground g;
  g.u = AxisIndex(up), g.a = (g.u + 1) % 3, g.b = (g.u + 2) % 3;
  double size = 0;
  for (int k = 0; k < 3; ++k) size += (bounds.max[k] - bounds.min[k]) * (bounds.max[k] - bounds.min[k]);
  size = std::sqrt(size);
  if (!(size > 0) || !std::isfinite(size)) size = 1;
  for (int k = 0; k < 3; ++k) g.centre[k] = 0.5 * (bounds.min[k] + bounds.max[k]);
  // The ground is the model's lowest side along its up axis.
  g.centre[g.u] = Negative(up) ? bounds.max[g.u] : bounds.min[g.u];
  g.step = NiceStep(size / kLinesPerSize);
  g.lines = static_cast<int>(std::ceil(kGridReach * size / g.step));
  g.half = g.lines * g.step;
  return g;
}

}  // namespace

Bounds GuideBounds(const RenderModes& modes, const Bounds& bounds, UpAxis up) {
  if (!(modes.grid || modes.axes) || !bounds.valid) return bounds;
  const Ground g = GroundOf(bounds, up);
  Bounds out = bounds;
  for (int k : {g.a, g.b}) {
    out.min[k] = std::min(out.min[k], g.centre[k] - g.half);
    out.max[k] = std::max(out.max[k], g.centre[k] + g.half);
  }
  out.min[g.u] = std::min(out.min[g.u], g.centre[g.u]);
  out.max[g.u] = std::max(out.max[g.u], g.centre[g.u] + (modes.axes ? g.half : 0.0));
  return out;
}

void PaintGuides(DRIVER3D* driver, const RenderModes& modes, const Bounds& bounds, UpAxis up,
                 const MATRIX3D& worldToCamera) {
  if (!(modes.grid || modes.axes) || !bounds.valid) return;
  const Ground g = GroundOf(bounds, up);
  const int u = g.u, a = g.a, b = g.b, lines = g.lines;
  const Vec3& centre = g.centre;
  const double step = g.step, half = g.half;
  auto at = [&](double alongA, double alongB, double alongU) {
    Vec3 p = centre;
    p[a] += alongA;
    p[b] += alongB;
    p[u] += alongU;
    return POINT3D{float(p[0]), float(p[1]), float(p[2])};
  };
  driver->SetMatrix(&worldToCamera);
  if (modes.grid) {
    for (int i = -lines; i <= lines; ++i) {
      POINT3D alongA[2] = {at(-half, i * step, 0), at(half, i * step, 0)};
      POINT3D alongB[2] = {at(i * step, -half, 0), at(i * step, half, 0)};
      driver->RenderLine(alongA, 2, kGridColour);
      driver->RenderLine(alongB, 2, kGridColour);
    }
  }
  if (modes.axes) {
    // From the middle of the ground, each along its own positive direction.
    for (int k = 0; k < 3; ++k) {
      Vec3 end{0, 0, 0};
      end[k] = half;
      POINT3D line[2] = {at(0, 0, 0), at(end[a], end[b], end[u])};
      driver->RenderLine(line, 2, kAxisColours[k]);
    }
  }
}

}  // namespace w5host::frame

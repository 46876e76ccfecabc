// Placing the camera: the fitted default view, the options that override it, and
// the orbit, pan and zoom moves of a viewer.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fail.h"
#include "frame.h"

namespace w5host {
namespace {

constexpr double kPi = 3.14159265358979323846;

Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
Vec3 Normalize(const Vec3& a) { return Scale(a, 1.0 / Length(a)); }
bool Finite(const Vec3& a) {
  return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// Rodrigues' rotation of v about the unit axis k by the angle (radians).
Vec3 Rotate(const Vec3& v, const Vec3& k, double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return Add(Add(Scale(v, c), Scale(Cross(k, v), s)), Scale(k, Dot(k, v) * (1.0 - c)));
}

using w5host::Fail;

// The up axis and the default direction of view: -Z turned by the shortest
// rotation that takes +Y to the up axis (about Z for -Y, which has none).
void AxisFrame(UpAxis axis, Vec3* up, Vec3* view) {
  switch (axis) {
    case UpAxis::kPlusX: *up = {1, 0, 0}; *view = {0, 0, -1}; break;
    case UpAxis::kMinusX: *up = {-1, 0, 0}; *view = {0, 0, -1}; break;
    case UpAxis::kPlusY: *up = {0, 1, 0}; *view = {0, 0, -1}; break;
    case UpAxis::kMinusY: *up = {0, -1, 0}; *view = {0, 0, -1}; break;
    case UpAxis::kPlusZ: *up = {0, 0, 1}; *view = {0, 1, 0}; break;
    case UpAxis::kMinusZ: *up = {0, 0, -1}; *view = {0, -1, 0}; break;
  }
}

// The up vector made perpendicular to the direction of view; false when it lies
// along it (or either is zero), which leaves no way to tell up from sideways.
bool Orthogonal(const Vec3& up, const Vec3& view, Vec3* out) {
  double lv = Length(view), lu = Length(up);
  if (!(lv > 0) || !(lu > 0)) return false;
  Vec3 d = Scale(view, 1.0 / lv);
  Vec3 u = Sub(Scale(up, 1.0 / lu), Scale(d, Dot(Scale(up, 1.0 / lu), d)));
  if (!(Length(u) > 1e-9)) return false;
  *out = Normalize(u);
  return true;
}

std::string Text(const Vec3& v) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%g,%g,%g", v[0], v[1], v[2]);
  return buffer;
}

}  // namespace

bool ParseUpAxis(const std::string& text, UpAxis* axis) {
  std::string t = text;
  bool minus = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    minus = t[0] == '-';
    t.erase(0, 1);
  }
  if (t.size() != 1) return false;
  switch (t[0]) {
    case 'x': case 'X': *axis = minus ? UpAxis::kMinusX : UpAxis::kPlusX; return true;
    case 'y': case 'Y': *axis = minus ? UpAxis::kMinusY : UpAxis::kPlusY; return true;
    case 'z': case 'Z': *axis = minus ? UpAxis::kMinusZ : UpAxis::kPlusZ; return true;
    default: return false;
  }
}

bool ResolveCamera(const CameraOptions& options, const Bounds& bounds, double aspect,
                   CameraPose* pose, FrameError* error) {
  // Each check is written so that a NaN fails it.
  if (!(options.viewAngle > 0.0 && options.viewAngle < 180.0))
    return Fail(error, FrameStatus::kUsage, "--camera-view-angle must lie between 0 and 180 degrees");
  if (options.position && !Finite(*options.position))
    return Fail(error, FrameStatus::kUsage, "--camera-position must be three finite numbers");
  if (options.focalPoint && !Finite(*options.focalPoint))
    return Fail(error, FrameStatus::kUsage, "--camera-focal-point must be three finite numbers");
  if (options.viewUp && !Finite(*options.viewUp))
    return Fail(error, FrameStatus::kUsage, "--camera-view-up must be three finite numbers");
  if (!std::isfinite(options.azimuth) || !std::isfinite(options.elevation))
    return Fail(error, FrameStatus::kUsage, "camera angles must be finite");
  if (!(aspect > 0.0) || !std::isfinite(aspect)) return Fail(error, FrameStatus::kUsage, "the frame has no size");

  Vec3 axisUp{0, 1, 0}, axisView{0, 0, -1};
  AxisFrame(options.up, &axisUp, &axisView);

  Vec3 centre{0, 0, 0};
  double radius = 1.0;
  if (bounds.valid) {
    Vec3 extent = Sub(bounds.max, bounds.min);
    centre = Scale(Add(bounds.min, bounds.max), 0.5);
    radius = 0.5 * Length(extent);
    // A single point still needs a distance to be seen from.
    if (!(radius > 0.0) || !std::isfinite(radius)) radius = 1.0;
  }

  CameraPose p;
  p.viewAngle = options.viewAngle;
  p.target = options.focalPoint.value_or(centre);
  if (options.position) {
    p.eye = *options.position;
    if (!(Length(Sub(p.target, p.eye)) > 0.0))
      return Fail(error, FrameStatus::kUsage, "--camera-position " + Text(p.eye) + " lies on the focal point");
  } else {
    // The bounding sphere fills the smaller of the two view angles.
    double half = options.viewAngle * kPi / 360.0;
    if (aspect < 1.0) half = std::atan(std::tan(half) * aspect);
    double distance = radius / std::sin(half);
    p.eye = Sub(p.target, Scale(axisView, distance));
  }
  if (!Finite(p.eye)) return Fail(error, FrameStatus::kUsage, "the camera position is out of range");
  if (!Orthogonal(options.viewUp.value_or(axisUp), Sub(p.target, p.eye), &p.up))
    return Fail(error, FrameStatus::kUsage, "--camera-view-up lies along the direction of view");

  Azimuth(&p, options.azimuth);
  Elevation(&p, options.elevation);
  *pose = p;
  return true;
}

void Azimuth(CameraPose* pose, double degrees) {
  if (degrees == 0.0) return;
  Vec3 k = Normalize(pose->up);
  pose->eye = Add(pose->target, Rotate(Sub(pose->eye, pose->target), k, degrees * kPi / 180.0));
}

void Elevation(CameraPose* pose, double degrees) {
  if (degrees == 0.0) return;
  Vec3 back = Normalize(Sub(pose->eye, pose->target));
  Vec3 axis = Cross(back, Normalize(pose->up));
  if (!(Length(axis) > 1e-12)) return;
  axis = Normalize(axis);
  double angle = degrees * kPi / 180.0;
  // The up vector turns with the eye, so that looking straight down keeps a
  // defined up and going over the top does not flip the picture.
  pose->eye = Add(pose->target, Rotate(Sub(pose->eye, pose->target), axis, angle));
  pose->up = Normalize(Rotate(pose->up, axis, angle));
}

void Pan(CameraPose* pose, double dx, double dy) {
  Vec3 view = Sub(pose->target, pose->eye);
  double distance = Length(view);
  double height = 2.0 * distance * std::tan(pose->viewAngle * kPi / 360.0);
  Vec3 up = Normalize(pose->up);
  Vec3 right = Normalize(Cross(view, up));
  Vec3 move = Add(Scale(right, dx * height), Scale(up, dy * height));
  pose->eye = Add(pose->eye, move);
  pose->target = Add(pose->target, move);
}

void Dolly(CameraPose* pose, double factor) {
  if (!(factor > 0.0) || !std::isfinite(factor)) return;
  pose->eye = Add(pose->target, Scale(Sub(pose->eye, pose->target), 1.0 / factor));
}

}  // namespace w5host

namespace w5host {

Vec3 UpVector(UpAxis axis) {
  Vec3 up, view;
  AxisFrame(axis, &up, &view);
  return up;
}

void Turntable(CameraPose* pose, const Vec3& worldUp, double azimuthDegrees,
               double elevationDegrees) {
  // The elevation that stops a pose just short of looking straight along the up
  // axis, where the turn about it would no longer tell left from right.
  constexpr double kHighest = 89.5;
  const Vec3 up = Normalize(worldUp);
  Vec3 back = Sub(pose->eye, pose->target);
  const double distance = Length(back);
  if (!(distance > 0)) return;
  back = Scale(back, 1.0 / distance);
  back = Rotate(back, up, azimuthDegrees * kPi / 180.0);
  const double now = std::asin(std::clamp(Dot(back, up), -1.0, 1.0)) * 180.0 / kPi;
  const double wanted = std::clamp(now + elevationDegrees, -kHighest, kHighest);
  Vec3 side = Cross(back, up);
  if (Length(side) > 1e-12) {
    side = Normalize(side);
    back = Rotate(back, side, (wanted - now) * kPi / 180.0);
  }
  pose->eye = Add(pose->target, Scale(back, distance));
  Vec3 orthogonal;
  if (Orthogonal(up, Scale(back, -1.0), &orthogonal)) pose->up = orthogonal;
}

CameraOptions StandardViewOptions(StandardView view, UpAxis up, double viewAngle) {
  CameraOptions o;
  o.up = up;
  o.viewAngle = viewAngle;
  switch (view) {
    case StandardView::kFront: break;
    case StandardView::kRight: o.azimuth = 90; break;
    case StandardView::kTop: o.elevation = 90; break;
    case StandardView::kIsometric:
      // Equal angles to the three axes: 45 degrees round, atan(1 / sqrt 2) up.
      o.azimuth = 45;
      o.elevation = std::atan(1.0 / std::sqrt(2.0)) * 180.0 / kPi;
      break;
  }
  return o;
}

}  // namespace w5host

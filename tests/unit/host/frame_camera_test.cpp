// The camera the tools place: the fitted default view for each up axis, the
// options that override it, the values that make no camera, and the viewer's
// moves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame.h"

using namespace w5host;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }
Vec3 Unit(const Vec3& a) {
  double l = Length(a);
  return {a[0] / l, a[1] / l, a[2] / l};
}

void ExpectNear(const Vec3& actual, const Vec3& expected, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-9) << what << " [" << k << "]";
}

// A box from (1, 2, 3) to (3, 6, 7): centre (2, 4, 5), half diagonal 3.
Bounds Box() { return Bounds{{1, 2, 3}, {3, 6, 7}, true}; }

TEST(FrameCamera, DefaultViewPerUpAxis) {
  // The view looks along -Z turned so that +Y becomes the up axis; the sphere
  // around the bounds fills the vertical angle: distance = 3 / sin(15 degrees).
  struct Case {
    const char* up;
    Vec3 upVector, view;
  } cases[] = {
      {"+Y", {0, 1, 0}, {0, 0, -1}},  {"-Y", {0, -1, 0}, {0, 0, -1}},
      {"+X", {1, 0, 0}, {0, 0, -1}},  {"-x", {-1, 0, 0}, {0, 0, -1}},
      {"+Z", {0, 0, 1}, {0, 1, 0}},   {"-Z", {0, 0, -1}, {0, -1, 0}},
      {"Z", {0, 0, 1}, {0, 1, 0}},
  };
  const double distance = 3.0 / std::sin(15.0 * kPi / 180.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.up);
    CameraOptions options;
    ASSERT_TRUE(ParseUpAxis(c.up, &options.up));
    CameraPose pose;
    FrameError error;
    ASSERT_TRUE(ResolveCamera(options, Box(), 16.0 / 9.0, &pose, &error)) << error.message;
    ExpectNear(pose.target, {2, 4, 5}, "target");
    ExpectNear(pose.up, c.upVector, "up");
    ExpectNear(Unit(Sub(pose.target, pose.eye)), c.view, "view");
    EXPECT_NEAR(Length(Sub(pose.target, pose.eye)), distance, 1e-9);
    EXPECT_EQ(pose.viewAngle, 30.0);
  }
}

TEST(FrameCamera, TallFrameFitsTheHorizontalAngle) {
  // Half as wide as high: the horizontal half angle is atan(tan(15) / 2).
  CameraPose pose;
  ASSERT_TRUE(ResolveCamera(CameraOptions{}, Box(), 0.5, &pose, nullptr));
  double half = std::atan(std::tan(15.0 * kPi / 180.0) * 0.5);
  EXPECT_NEAR(Length(Sub(pose.target, pose.eye)), 3.0 / std::sin(half), 1e-9);
}

TEST(FrameCamera, ExplicitOptionsAreKept) {
  // Position, focal point and angle as given; the up vector is made
  // perpendicular to the view without leaving the plane it spans with it.
  CameraOptions options;
  options.position = Vec3{0, 0, 10};
  options.focalPoint = Vec3{0, 0, 0};
  options.viewUp = Vec3{0, 1, 1};
  options.viewAngle = 45;
  CameraPose pose;
  ASSERT_TRUE(ResolveCamera(options, Box(), 1.0, &pose, nullptr));
  ExpectNear(pose.eye, {0, 0, 10}, "eye");
  ExpectNear(pose.target, {0, 0, 0}, "target");
  ExpectNear(pose.up, {0, 1, 0}, "up");
  EXPECT_EQ(pose.viewAngle, 45.0);
}

TEST(FrameCamera, AzimuthAndElevationTurnAboutTheFocalPoint) {
  CameraOptions options;
  options.position = Vec3{0, 0, 10};
  options.focalPoint = Vec3{0, 0, 0};
  options.azimuth = 90;    // about +Y: the eye goes from +Z to +X
  options.elevation = 30;  // then up by 30 degrees
  CameraPose pose;
  ASSERT_TRUE(ResolveCamera(options, Box(), 1.0, &pose, nullptr));
  double c = 10 * std::cos(kPi / 6), s = 10 * std::sin(kPi / 6);
  ExpectNear(pose.eye, {c, s, 0}, "eye");
  EXPECT_NEAR(Dot(pose.up, Sub(pose.target, pose.eye)), 0.0, 1e-9);
  EXPECT_GT(pose.up[1], 0.0);

  // Four quarter turns bring the camera back.
  CameraPose turned = pose;
  for (int k = 0; k < 4; ++k) Azimuth(&turned, 90);
  ExpectNear(turned.eye, pose.eye, "eye after a full turn");
}

TEST(FrameCamera, ValuesThatMakeNoCameraAreRefused) {
  struct Case {
    const char* what;
    CameraOptions options;
  };
  auto with = [](auto change) {
    CameraOptions o;
    change(o);
    return o;
  };
  Case cases[] = {
      {"NaN position", with([](CameraOptions& o) { o.position = Vec3{kNaN, 0, 1}; })},
      {"infinite focal point", with([](CameraOptions& o) { o.focalPoint = Vec3{0, kInf, 0}; })},
      {"NaN view-up", with([](CameraOptions& o) { o.viewUp = Vec3{0, kNaN, 0}; })},
      {"zero view-up", with([](CameraOptions& o) { o.viewUp = Vec3{0, 0, 0}; })},
      {"view-up along the view", with([](CameraOptions& o) { o.viewUp = Vec3{0, 0, 2}; })},
      {"position on the focal point", with([](CameraOptions& o) {
         o.position = Vec3{2, 4, 5};
       })},
      {"angle 0", with([](CameraOptions& o) { o.viewAngle = 0; })},
      {"angle 180", with([](CameraOptions& o) { o.viewAngle = 180; })},
      {"NaN angle", with([](CameraOptions& o) { o.viewAngle = kNaN; })},
      {"NaN azimuth", with([](CameraOptions& o) { o.azimuth = kNaN; })},
      {"infinite elevation", with([](CameraOptions& o) { o.elevation = -kInf; })},
  };
  for (const Case& c : cases) {
    CameraPose pose;
    pose.eye = {7, 7, 7};
    FrameError error;
    EXPECT_FALSE(ResolveCamera(c.options, Box(), 1.0, &pose, &error)) << c.what;
    EXPECT_EQ(error.status, FrameStatus::kUsage) << c.what;
    EXPECT_FALSE(error.message.empty()) << c.what;
    EXPECT_EQ(error.message.find('\n'), std::string::npos) << c.what;
    ExpectNear(pose.eye, {7, 7, 7}, c.what);
  }
}

TEST(FrameCamera, EmptyOrFlatBoundsStillGiveAView) {
  for (const Bounds& b : {Bounds{}, Bounds{{1, 1, 1}, {1, 1, 1}, true}}) {
    CameraPose pose;
    ASSERT_TRUE(ResolveCamera(CameraOptions{}, b, 1.0, &pose, nullptr));
    EXPECT_NEAR(Length(Sub(pose.target, pose.eye)), 1.0 / std::sin(15.0 * kPi / 180.0), 1e-9);
  }
}

TEST(FrameCamera, UpAxisSpellings) {
  UpAxis axis;
  for (const char* good : {"+X", "-X", "x", "+y", "-Y", "Y", "+Z", "-z"})
    EXPECT_TRUE(ParseUpAxis(good, &axis)) << good;
  for (const char* bad : {"", "+", "W", "+XY", "--Y", "1", "Y+"})
    EXPECT_FALSE(ParseUpAxis(bad, &axis)) << bad;
}

TEST(FrameCamera, PanAndDollyKeepTheDirection) {
  CameraPose pose{{0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 90.0};
  CameraPose moved = pose;
  // The view is 20 units high at the target: a quarter of it is 5 units.
  Pan(&moved, 0.25, -0.5);
  ExpectNear(moved.eye, {5, -10, 10}, "eye");
  ExpectNear(moved.target, {5, -10, 0}, "target");
  Dolly(&moved, 2.0);
  ExpectNear(moved.eye, {5, -10, 5}, "eye after dolly");
  Dolly(&moved, 0.0);  // not a factor: nothing moves
  Dolly(&moved, kNaN);
  ExpectNear(moved.eye, {5, -10, 5}, "eye after refused dolly");
}

}  // namespace

namespace {

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// How far the picture is rolled: the component along the world's up of the
// view's right vector (0 when the horizon stays level).
double Roll(const CameraPose& p, const Vec3& worldUp) {
  return Dot(Unit(Cross(Sub(p.target, p.eye), p.up)), worldUp);
}

}  // namespace

// Circles of orbit drags leave a turntable level and upright for every up axis,
// the distance kept; the same moves as trackball turns roll the picture.
TEST(FrameCamera, TurntableKeepsThePictureUpright) {
  for (UpAxis axis : {UpAxis::kPlusY, UpAxis::kMinusY, UpAxis::kPlusZ, UpAxis::kMinusX}) {
    CameraOptions options;
    options.up = axis;
    CameraPose turntable, trackball;
    FrameError error;
    ASSERT_TRUE(ResolveCamera(options, Box(), 1.0, &turntable, &error)) << error.message;
    trackball = turntable;
    const Vec3 up = UpVector(axis);
    const double distance = Length(Sub(turntable.eye, turntable.target));
    for (int step = 0; step < 3 * 72; ++step) {
      const double dx = 6 * std::cos(step * 2 * kPi / 72), dy = 6 * std::sin(step * 2 * kPi / 72);
      Turntable(&turntable, up, dx, dy);
      Azimuth(&trackball, dx);
      Elevation(&trackball, dy);
    }
    EXPECT_NEAR(Roll(turntable, up), 0.0, 1e-9);
    EXPECT_GT(Dot(turntable.up, up), 0.0) << "upside down";
    EXPECT_NEAR(Length(Sub(turntable.eye, turntable.target)), distance, 1e-9 * distance);
    EXPECT_GT(std::fabs(Roll(trackball, up)) + (Dot(trackball.up, up) < 0 ? 1 : 0), 1e-3)
        << "the trackball was expected to roll";
  }
}

// Elevation stops short of the pole: dragging on past it keeps the view above.
TEST(FrameCamera, TurntableStopsShortOfThePole) {
  CameraPose p;
  FrameError error;
  ASSERT_TRUE(ResolveCamera(CameraOptions{}, Box(), 1.0, &p, &error));
  Turntable(&p, {0, 1, 0}, 0, 200);
  const Vec3 back = Unit(Sub(p.eye, p.target));
  EXPECT_GT(back[1], std::sin(89.0 * kPi / 180));
  EXPECT_LT(back[1], 1.0);
  EXPECT_NEAR(Roll(p, {0, 1, 0}), 0.0, 1e-9);
}

// The standard views look along their own axes, up kept; the isometric one at
// equal angles to the three.
TEST(FrameCamera, StandardViews) {
  const double s = 1 / std::sqrt(3.0);
  const struct {
    StandardView view;
    UpAxis up;
    Vec3 direction;  // of view, eye to target
  } cases[] = {
      {StandardView::kFront, UpAxis::kPlusY, {0, 0, -1}},
      {StandardView::kRight, UpAxis::kPlusY, {-1, 0, 0}},
      {StandardView::kTop, UpAxis::kPlusY, {0, -1, 0}},
      {StandardView::kIsometric, UpAxis::kPlusY, {-s, -s, -s}},
      {StandardView::kFront, UpAxis::kPlusZ, {0, 1, 0}},
      {StandardView::kTop, UpAxis::kPlusZ, {0, 0, -1}},
  };
  for (const auto& c : cases) {
    CameraPose p;
    FrameError error;
    ASSERT_TRUE(ResolveCamera(StandardViewOptions(c.view, c.up), Box(), 1.0, &p, &error)) << error.message;
    ExpectNear(Unit(Sub(p.target, p.eye)), c.direction, "direction of view");
    ExpectNear(p.target, {2, 4, 5}, "target");
  }
}

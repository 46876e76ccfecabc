// The viewer's animation play and its two ways of orbiting.
#include <cmath>
#include <cstdio>

#include "viewer.h"

namespace drvsoft {
namespace {

// Steps of the play, in milliseconds: each loads the files posed afresh, so
// a small file plays smoothly and a large one as fast as it loads.
constexpr guint kPlayStepMs = 40;
// An orbit stops short of looking along the up axis, where the up direction
// of the picture would be undefined.
constexpr double kMinimumUpAngle = 1.0;  // degrees

w5host::Vec3 Unit(const w5host::Vec3& v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return n > 0 ? w5host::Vec3{v[0] / n, v[1] / n, v[2] / n} : v;
}

}  // namespace

void Viewer::Orbit(CameraPose* pose, double azimuth, double elevation) const {
  if (options_.trackball) {
    w5host::Azimuth(pose, azimuth);
    w5host::Elevation(pose, elevation);
    return;
  }
  // The model's up axis stays up: the turn is about it, the tilt about the
  // view's right, and the picture's up is that axis again.
  CameraPose turned = *pose;
  turned.up = modelUp_;
  w5host::Azimuth(&turned, azimuth);
  CameraPose tilted = turned;
  w5host::Elevation(&tilted, elevation);
  const w5host::Vec3 view = Unit({tilted.target[0] - tilted.eye[0], tilted.target[1] - tilted.eye[1],
                                  tilted.target[2] - tilted.eye[2]});
  const w5host::Vec3 up = Unit(modelUp_);
  const double along = view[0] * up[0] + view[1] * up[1] + view[2] * up[2];
  if (std::abs(along) < std::cos(kMinimumUpAngle * M_PI / 180)) turned = tilted;
  turned.up = modelUp_;
  *pose = turned;
}

bool Viewer::ShowAnimationTime(double seconds, FrameError* error) {
  animationTime_ = seconds;
  renderer_->SetAnimation(true, options_.animationIndex, seconds);
  // The camera stays where the user put it while the files are loaded again.
  const CameraPose pose = renderer_->pose();
  renderer_->ClearModels();
  for (const std::string& file : files_) {
    if (!renderer_->LoadModel(file, error)) {
      status_ = error->message;
      RequestFrame();
      return false;
    }
  }
  renderer_->SetPose(pose);
  RequestFrame();
  return true;
}

void Viewer::TogglePlay() {
  if (playTimer_ != 0) {
    g_source_remove(playTimer_);
    playTimer_ = 0;
    return;
  }
  const std::vector<w5host::ModelInfo>& models = renderer_->Models();
  const bool animated = !models.empty() && options_.animationIndex >= 0 &&
                        static_cast<size_t>(options_.animationIndex) < models.front().animations.size();
  if (!animated) {
    status_ = "the file holds no animation " + std::to_string(options_.animationIndex);
    RequestFrame();
    return;
  }
  playedFrom_ = animationTime_;
  playStart_ = std::chrono::steady_clock::now();
  playTimer_ = g_timeout_add(kPlayStepMs, OnPlayStep, this);
}

gboolean Viewer::OnPlayStep(gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  const std::vector<w5host::ModelInfo>& models = self->renderer_->Models();
  const size_t index = static_cast<size_t>(self->options_.animationIndex);
  const double length = !models.empty() && index < models.front().animations.size()
                            ? models.front().animations[index].seconds
                            : 0;
  double t = self->playedFrom_ +
             std::chrono::duration<double>(std::chrono::steady_clock::now() - self->playStart_).count();
  if (length > 0) t = std::fmod(t, length);
  FrameError error;
  if (!self->ShowAnimationTime(t, &error)) {
    std::fprintf(stderr, "drvsoft-view: %s\n", error.message.c_str());
    self->playTimer_ = 0;
    return FALSE;
  }
  return TRUE;
}

}  // namespace drvsoft

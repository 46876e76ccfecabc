// The viewer's animation play.
#include <cmath>
#include <cstdio>

#include "viewer.h"

namespace drvsoft {
namespace {

// Steps of the play, in milliseconds: each loads the files posed afresh, so
// a small file plays smoothly and a large one as fast as it loads.
constexpr guint kPlayStepMs = 40;
}  // namespace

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

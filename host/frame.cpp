// The frame API over the reference host: one plug-in, one driver, one scene.
#include "frame.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <assimp/Importer.hpp>

#include "hmath.h"
#include "loader.h"
#include "picture.h"
#include "scene.h"
#include "service.h"

namespace drvsoft {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Fail(FrameError* error, FrameStatus status, const std::string& message) {
  if (error) *error = FrameError{status, message};
  return false;
}

// A float colour as the driver takes it packed, red in bits 0-7; each channel
// rounded to the nearest of 256 steps.
uint32_t Pack(const Rgb& c) {
  auto channel = [](float v) {
    double x = std::clamp(static_cast<double>(v), 0.0, 1.0);
    return static_cast<uint32_t>(std::lround(x * 255.0));
  };
  return channel(c[0]) | channel(c[1]) << 8 | channel(c[2]) << 16;
}

_point3d Point(const Vec3& v) { return _point3d{v[0], v[1], v[2]}; }

// A file a model can be read from: there, a regular file, readable and not empty.
// The importer would say less clearly what is wrong with the others.
bool CheckInputFile(const std::string& path, FrameError* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return Fail(error, FrameStatus::kInput, path + ": " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return Fail(error, FrameStatus::kInput, path + ": is a directory");
  if (!S_ISREG(info.st_mode)) return Fail(error, FrameStatus::kInput, path + ": not a regular file");
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Fail(error, FrameStatus::kInput, path + ": " + std::strerror(errno));
  std::fclose(f);
  if (info.st_size == 0) return Fail(error, FrameStatus::kInput, path + ": empty file");
  return true;
}

}  // namespace

struct FrameRenderer::State {
  w5host::Plugin plugin;
  w5host::Service service;
  DRIVER3D* driver = nullptr;
  w5host::View view;
  w5host::Context context;

  int width = 0, height = 0;
  RenderModes modes;
  CameraPose pose;
  bool active = false;
  FrameTimings timings;
  std::function<bool()> poll;
  double budget = 0.05;
  std::function<void(const std::string&)> sink;
  Bounds bounds;
  size_t models = 0;

  ~State() {
    if (driver) {
      if (active) driver->RenderPhase(RPHASE_DEACTIVATE);
      driver->Release();
    }
  }
};

FrameRenderer::FrameRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameRenderer::~FrameRenderer() = default;

std::unique_ptr<FrameRenderer> FrameRenderer::Create(FrameError* error,
                                                     const std::string& pluginPath) {
  auto s = std::make_unique<State>();
  std::string why;
  std::string path = w5host::Plugin::Locate(pluginPath);
  s->service.SetPlugin(&s->plugin);
  s->service.SetSink([state = s.get()](const w5host::UserMessage& m) {
    if (state->sink) state->sink(m.text);
  });
  if (!s->plugin.Open(path, &why) || !s->plugin.Initialise(&s->service, &why)) {
    Fail(error, FrameStatus::kFailure, why);
    return nullptr;
  }
  s->driver = s->plugin.CreateDriver(kDriverName);
  if (!s->driver) {
    Fail(error, FrameStatus::kFailure, path + ": the plug-in offers no driver \"" +
                                           std::string(kDriverName) + "\"");
    return nullptr;
  }
  // Headless: no widget until a viewer attaches one.
  s->driver->Attach(nullptr, s->view.viewport(), nullptr, 0);
  s->driver->context = &s->context;
  s->view.camera.SetContext(&s->context);
  return std::unique_ptr<FrameRenderer>(new FrameRenderer(std::move(s)));
}

bool FrameRenderer::LoadModel(const std::string& path, FrameError* error) {
  auto start = Clock::now();
  if (!CheckInputFile(path, error)) return false;
  state_->timings.load += Since(start);
  return Fail(error, FrameStatus::kFailure, path + ": model import is not built into this host yet");
}

void FrameRenderer::ClearModels() {
  state_->models = 0;
  state_->bounds = Bounds{};
}

Bounds FrameRenderer::SceneBounds() const { return state_->bounds; }
size_t FrameRenderer::ModelCount() const { return state_->models; }

std::vector<std::string> FrameRenderer::Readers() {
  // The importer answers "*.3ds;*.obj;...".
  std::string list;
  Assimp::Importer().GetExtensionList(list);
  std::vector<std::string> extensions;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (item.rfind("*.", 0) == 0) item.erase(0, 2);
    for (char& c : item) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!item.empty()) extensions.push_back(item);
    start = end + 1;
  }
  std::sort(extensions.begin(), extensions.end());
  extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
  return extensions;
}

bool FrameRenderer::SetSize(int width, int height, FrameError* error) {
  if (!CheckFrameSize(width, height, state_->modes.ssaa, error)) return false;
  state_->width = width;
  state_->height = height;
  return true;
}

int FrameRenderer::width() const { return state_->width; }
int FrameRenderer::height() const { return state_->height; }

void FrameRenderer::SetModes(const RenderModes& modes) { state_->modes = modes; }
const RenderModes& FrameRenderer::modes() const { return state_->modes; }

bool FrameRenderer::SetCamera(const CameraOptions& options, FrameError* error) {
  double aspect = state_->height > 0 ? double(state_->width) / state_->height : 1.0;
  return ResolveCamera(options, state_->bounds, aspect, &state_->pose, error);
}

void FrameRenderer::SetPose(const CameraPose& pose) { state_->pose = pose; }
const CameraPose& FrameRenderer::pose() const { return state_->pose; }

void FrameRenderer::Attach(GtkWidget* widget) {
  state_->driver->Attach(widget, state_->view.viewport(), nullptr, 0);
}

void FrameRenderer::SetInterruptPoll(std::function<bool()> poll, double budgetSeconds) {
  state_->poll = std::move(poll);
  state_->budget = budgetSeconds;
}

bool FrameRenderer::Render(FrameError* error) {
  State& s = *state_;
  if (s.width < 1 || s.height < 1) return Fail(error, FrameStatus::kFailure, "no frame size set");
  if (!CheckFrameSize(s.width, s.height, s.modes.ssaa, error)) return false;
  if (s.active) EndFrame();
  auto start = Clock::now();
  const int scale = s.modes.ssaa;
  const int w = s.width * scale, h = s.height * scale;
  DRIVER3D* d = s.driver;
  d->SetSize(w, h);
  if (d->width != w || d->height != h || d->GetCaps(11) != 0)
    return Fail(error, FrameStatus::kFailure,
                "the driver has no frame of " + std::to_string(w) + "x" + std::to_string(h));

  w5host::Camera& camera = s.view.camera;
  camera.SetScreen(w, h);
  camera.Perspective(s.pose.viewAngle);
  camera.LookAt(Point(s.pose.eye), Point(s.pose.target), Point(s.pose.up));
  if (s.bounds.valid) camera.FitDepth(Point(s.bounds.min), Point(s.bounds.max));

  w5host::Scene& scene = s.view.scene;
  uint32_t top = Pack(s.modes.background);
  scene.SetBackground(top, s.modes.background2 ? Pack(*s.modes.background2) : top);
  scene.SetFog(s.modes.fog);
  scene.SetFogColor(top);
  scene.SetTwoSidedColoring(s.modes.twoSided);
  scene.SetCornerColors(true);
  scene.SetSubdivideTextures(true);
  scene.SetLineWidth(s.modes.lineWidth * scale);

  s.context.Reset();
  d->RenderPhase(RPHASE_ACTIVATE);
  s.active = true;
  d->Clear(top);
  d->RenderPhase(RPHASE_SCALE);
  d->RenderPhase(RPHASE_FOG);
  d->RenderPhase(RPHASE_RESET_SCALE);
  s.timings.raster += Since(start);
  return true;
}

bool FrameRenderer::Present(GdkDrawable* drawable) {
  if (!state_->active) return false;
  return state_->driver->Present(drawable, nullptr) == 1;
}

bool FrameRenderer::Capture(Image* image, FrameError* error) {
  State& s = *state_;
  if (!s.active) return Fail(error, FrameStatus::kFailure, "no frame drawn to capture");
  auto start = Clock::now();
  DRIVER3D* d = s.driver;
  // A host without a window reads the frame where the driver shows it: its
  // colour buffer, bottom-up blue-green-red rows padded to four bytes.
  const auto w = static_cast<int>(d->GetDriverData(100, 0));
  const auto h = static_cast<int>(d->GetDriverData(101, 0));
  const auto* bits = reinterpret_cast<const uint8_t*>(d->GetDriverData(102, 0));
  const size_t size = static_cast<size_t>(d->GetDriverData(103, 0));
  const size_t pitch = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  if (bits == nullptr || w < 1 || h < 1 || size != pitch * static_cast<size_t>(h))
    return Fail(error, FrameStatus::kFailure, "the driver has no frame to hand over");
  const int scale = (w == s.width * 2 && h == s.height * 2) ? 2 : 1;
  image->width = w / scale;
  image->height = h / scale;
  image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
  uint8_t* out = image->rgb.data();
  for (int y = 0; y < image->height; ++y) {
    // Screen row y lies in memory row h - 1 - y.
    const uint8_t* a = bits + static_cast<size_t>(h - 1 - y * scale) * pitch;
    if (scale == 1) {
      for (int x = 0; x < w; ++x, a += 3, out += 3) {
        out[0] = a[2];
        out[1] = a[1];
        out[2] = a[0];
      }
      continue;
    }
    // The 2 x 2 box filter of a supersampled frame, truncating as the driver's
    // own downsampling does.
    const uint8_t* b = a - pitch;
    for (int x = 0; x < image->width; ++x, a += 6, b += 6, out += 3)
      for (int k = 0; k < 3; ++k)
        out[2 - k] = static_cast<uint8_t>((a[k] + a[k + 3] + b[k] + b[k + 3]) / 4);
  }
  s.timings.raster += Since(start);
  return true;
}

void FrameRenderer::EndFrame() {
  if (!state_->active) return;
  state_->driver->RenderPhase(RPHASE_DEACTIVATE);
  state_->active = false;
}

bool FrameRenderer::RenderImage(Image* image, FrameError* error) {
  bool ok = Render(error) && Capture(image, error);
  EndFrame();
  return ok;
}

DRIVER3D* FrameRenderer::driver() const { return state_->driver; }
TSCENE3D* FrameRenderer::scene() const { return &state_->view.scene; }
w5_VIEWPORT* FrameRenderer::viewport() const { return state_->view.viewport(); }
w5_CONTEXT* FrameRenderer::context() const { return &state_->context; }
FrameTimings& FrameRenderer::timings() { return state_->timings; }

void FrameRenderer::SetMessageSink(std::function<void(const std::string&)> sink) {
  state_->sink = std::move(sink);
}

}  // namespace drvsoft

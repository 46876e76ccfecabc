// The frame renderer's plug-in and driver: loaded and created once, released
// with the renderer; and the settings a tool gives it between frames.
#include <algorithm>

#include "frame_state.h"
#include "parallel.h"

namespace w5host {

using frame::Fail;

// Opens the plug-in, sets up its driver, and keeps the settings that the next frame is drawn with
// in one shared State. Create does the setting up and hands over a finished State, so a
// constructed renderer has its driver attached. SetModes, SetPose and SetQuick only store what the
// next Render reads, while SetCamera works out its pose at once, so the size and the models must
// be set before it. Render leaves a frame active, Capture and Present need it so, and EndFrame
// closes it; RenderImage runs that whole cycle, twice for a transparent picture.
FrameRenderer::FrameRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameRenderer::~FrameRenderer() = default;

std::unique_ptr<FrameRenderer> FrameRenderer::Create(FrameError* error,
                                                     const std::string& pluginPath) {
  auto s = std::make_unique<State>();
  std::string why;
  std::string path = Plugin::Locate(pluginPath);
  s->service.SetPlugin(&s->plugin);
  // The sink is looked up at each message, so one given later by SetMessageSink takes effect;
  // messages sent while none is set are dropped. The raw pointer stays good because only the
  // unique_ptr moves, not the State.
  s->service.SetSink([state = s.get()](const UserMessage& m) {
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

bool FrameRenderer::SetSize(int width, int height, FrameError* error) {
  // Checked against the supersampling in force now; Render checks again, since SetModes may change
  // it later. A refused size leaves the old one standing.
  if (!CheckFrameSize(width, height, state_->modes.ssaa, error)) return false;
  state_->width = width;
  state_->height = height;
  return true;
}

int FrameRenderer::width() const { return state_->width; }
int FrameRenderer::height() const { return state_->height; }

void FrameRenderer::SetModes(const RenderModes& modes) { state_->modes = modes; }

void FrameRenderer::SetThreads(int threads) {
  // The models are loaded on as many, and never on more than the cores there are.
  SetLoadThreads(unsigned(std::clamp(threads, 1, int(AvailableCores()))));
  // The driver is given the number as asked, without the limits the loaders get, and is notified
  // only after the setting holds the new value.
  state_->service.settings().Set(kSettingThreads, threads);
  state_->driver->Notify(DNOTIFY_SETTINGS, 0);
}
const RenderModes& FrameRenderer::modes() const { return state_->modes; }

bool FrameRenderer::SetCamera(const CameraOptions& options, FrameError* error) {
  double aspect = state_->height > 0 ? double(state_->width) / state_->height : 1.0;
  state_->up = options.up;
  if (options.fileCamera < 0) return ResolveCamera(options, state_->bounds, aspect, &state_->pose, error);
  // File cameras are numbered straight through the models in load order: if the first file holds
  // two cameras and the second one, index 2 is the second file's only camera.
  std::vector<const FileCamera*> cameras;
  for (const ModelInfo& info : state_->infos)
    for (const FileCamera& c : info.cameras) cameras.push_back(&c);
  if (static_cast<size_t>(options.fileCamera) >= cameras.size())
    return Fail(error, FrameStatus::kUsage,
                "camera " + std::to_string(options.fileCamera) + " asked for, but the files hold " +
                    std::to_string(cameras.size()) + (cameras.size() == 1 ? " camera" : " cameras"));
  // The stored camera in place of the fitted one; the turns still apply.
  const CameraPose& stored = cameras[options.fileCamera]->pose;
  CameraOptions placed = options;
  placed.fileCamera = -1;
  placed.position = stored.eye;
  placed.focalPoint = stored.target;
  placed.viewUp = stored.up;
  // A stored angle of zero or less leaves the caller's own view angle in force.
  if (stored.viewAngle > 0) placed.viewAngle = stored.viewAngle;
  return ResolveCamera(placed, state_->bounds, aspect, &state_->pose, error);
}

void FrameRenderer::SetPose(const CameraPose& pose) { state_->pose = pose; }
const CameraPose& FrameRenderer::pose() const { return state_->pose; }

void FrameRenderer::Attach(GtkWidget* widget) {
  state_->driver->Attach(widget, state_->view.viewport(), nullptr, 0);
}

// With a poll set, triangles are painted in pieces of 8192 and the poll is asked between them; an
// empty function brings back one call for each run.
void FrameRenderer::SetInterruptPoll(std::function<bool()> poll, double budgetSeconds) {
  state_->poll = std::move(poll);
  state_->budget = budgetSeconds;
}

bool FrameRenderer::Present(GdkDrawable* drawable) {
  if (!state_->active) return false;
  return state_->driver->Present(drawable, nullptr) == 1;
}

void FrameRenderer::EndFrame() {
  if (!state_->active) return;
  state_->driver->RenderPhase(RPHASE_DEACTIVATE);
  state_->active = false;
}

bool FrameRenderer::RenderImage(Image* image, FrameError* error) {
  if (!state_->modes.transparent) {
    // EndFrame is called after a failure too: Render may fail with the frame already active, and
    // EndFrame does nothing when none is.
    bool ok = Render(error) && Capture(image, error);
    EndFrame();
    return ok;
  }
  // The frame over black and over white: a pixel's alpha is what the background
  // does not show through, 255 less the largest channel difference between the
  // two, and its colour the one over black, unmultiplied. A pixel nothing was
  // drawn in differs by 255 and one drawn opaque not at all.
  const RenderModes modes = state_->modes;
  Image white;
  bool ok = true;
  for (Image* into : {image, &white}) {
    RenderModes over = modes;
    over.background = into == image ? Rgb{0, 0, 0} : Rgb{1, 1, 1};
    // A second colour would make the background a gradient, and the difference between the two
    // frames would no longer measure coverage alone.
    over.background2.reset();
    state_->modes = over;
    // After a failure the other pass draws nothing, but the loop still runs out so that the
    // caller's modes are put back below.
    ok = ok && Render(error) && Capture(into, error);
    EndFrame();
  }
  state_->modes = modes;
  if (!ok) return false;
  const size_t n = static_cast<size_t>(image->width) * image->height;
  image->alpha.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* c = &image->rgb[i * 3];
    const uint8_t* w = &white.rgb[i * 3];
    int shown = 0;
    for (int k = 0; k < 3; ++k) shown = std::max(shown, int{w[k]} - int{c[k]});
    const int alpha = 255 - std::clamp(shown, 0, 255);
    image->alpha[i] = static_cast<uint8_t>(alpha);
    // Example: red 128 over black, and 255, 127, 127 over white, differ by at most 127, so alpha
    // is 128 and red becomes (128 * 255 + 64) / 128 = 255. The cap catches a colour slightly above
    // its alpha, and alpha 0 must not divide.
    for (int k = 0; k < 3; ++k)
      c[k] = alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255, (c[k] * 255 + alpha / 2) / alpha));
  }
  return true;
}

void FrameRenderer::SetQuick(bool quick) { state_->quick = quick; }
bool FrameRenderer::quick() const { return state_->quick; }

FrameRenderer::Counts FrameRenderer::ModelCounts() const {
  Counts out;
  for (const frame::LoadedModel& model : state_->models) {
    const HostMesh& mesh = *model.mesh;
    out.triangles += model.triangleCount;
    out.quickTriangles += model.quick ? model.quick->triangleCount : model.triangleCount;
    out.vertices += model.fileVertices;
    out.materials += model.fileMaterials;
    // Counted by material: a picture shared by two materials counts twice.
    for (const MATERIAL3D& m : mesh.materials())
      if (m.layers[kLayerTexture].layerPicture != nullptr) ++out.textures;
  }
  return out;
}

bool FrameRenderer::ShowErrorDialog(const std::string& text) {
  // The framework's narrow entry, by its C++ name.
  auto show = state_->plugin.Function<int (*)(const char*)>("_Z8_w5ErrorPKc");
  if (show == nullptr) return false;
  show(text.c_str());
  return true;
}

DRIVER3D* FrameRenderer::driver() const { return state_->driver; }
TSCENE3D* FrameRenderer::scene() const { return &state_->view.scene; }
w5_VIEWPORT* FrameRenderer::viewport() const { return state_->view.viewport(); }
w5_CONTEXT* FrameRenderer::context() const { return &state_->context; }
FrameTimings& FrameRenderer::timings() { return state_->timings; }

std::string FrameRenderer::PluginPath() const { return state_->plugin.Path(); }

std::string FrameRenderer::PluginVersion() const {
  std::string text;
  // The version is plain ASCII; anything else would be a mangled answer.
  for (wchar_t c : state_->plugin.ProgramVersion()) text += c > 0 && c < 0x7F ? char(c) : '?';
  return text;
}

void FrameRenderer::SetMessageSink(std::function<void(const std::string&)> sink, bool details) {
  state_->sink = std::move(sink);
  state_->details = details;
}

}  // namespace w5host

// The frame API over the reference host: one plug-in, one driver, one scene.
#include "frame.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>

#include <assimp/Importer.hpp>

#include "fail.h"
#include "hmath.h"
#include "load_split.h"
#include "loader.h"
#include "mesh.h"
#include "model.h"
#include "picture.h"
#include "scene.h"
#include "service.h"

namespace drvsoft {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using w5host::Fail;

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

// Points drawn as sprites: a round disc of one colour whose rim fades out
// through the texels' alpha; the textured spans leave fully transparent texels
// alone.
constexpr int kDiscSide = 16;

w5host::Ref<w5host::Picture> Disc(uint32_t packed) {
  uint8_t pixels[kDiscSide * kDiscSide * 4];
  for (int y = 0; y < kDiscSide; ++y)
    for (int x = 0; x < kDiscSide; ++x) {
      double dx = x + 0.5 - kDiscSide / 2.0, dy = y + 0.5 - kDiscSide / 2.0;
      double r = std::sqrt(dx * dx + dy * dy) / (kDiscSide / 2.0);
      uint8_t* p = pixels + (y * kDiscSide + x) * 4;
      p[0] = uint8_t(packed), p[1] = uint8_t(packed >> 8), p[2] = uint8_t(packed >> 16);
      p[3] = r <= 0.85 ? 255 : 0;
    }
  return w5host::Picture::FromPixels(pixels, kDiscSide, kDiscSide, kDiscSide * 4, 4);
}

// One model as the scene holds it: its mesh records and the vertices that belong
// to no face and no line, which are drawn as points.
// The renderer owns each mesh; nothing derives from it further, so it is deleted
// as what it is.
struct OwnedMesh final : w5host::HostMesh {
  using HostMesh::HostMesh;
};

struct LoadedModel {
  std::unique_ptr<OwnedMesh> mesh;
  std::vector<uint32_t> loosePoints;
  std::vector<uint32_t> looseColors;  // packed, per loose point
  std::vector<uint32_t> firstCorner;  // per vertex: a corner of it, or kNoCorner
  uint32_t triangleCount = 0;
  // Consecutive triangles of materials that are translucent or not; faces come
  // sorted by material, so there are few.
  // Opaque runs are drawn first, then those whose texture has alpha (cut-outs,
  // opaque elsewhere), then translucent materials over everything.
  enum Pass : uint8_t { kOpaque, kCutOut, kTranslucent };
  struct Run {
    uint32_t first, count;
    Pass pass;
  };
  std::vector<Run> runs;
};

constexpr uint32_t kNoCorner = 0xFFFFFFFFu;

// Triangles per painting call while an interrupt poll is installed: the poll is
// asked between calls.
constexpr uint32_t kInterruptChunk = 8192;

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
  bool details = true;
  Bounds bounds;
  std::vector<LoadedModel> models;
  // Point sprites, one picture and material per colour.
  struct SpriteColour {
    w5host::Ref<w5host::Picture> picture;
    std::unique_ptr<MATERIAL3D> material;
  };
  std::map<uint32_t, SpriteColour> sprites;

  MATERIAL3D* SpriteMaterial(uint32_t packed);
  // A warning (something of the file dropped, repaired or drawn without) goes to
  // the sink always, the rest only when it asked for details.
  void Message(const std::string& text, bool warning = false) {
    if (sink && (warning || details)) sink(text);
  }
  bool Interrupted() {
    if (!poll || Since(frameStart) < budget) return false;
    return poll();
  }
  Clock::time_point frameStart;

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

MATERIAL3D* FrameRenderer::State::SpriteMaterial(uint32_t packed) {
  auto found = sprites.find(packed);
  if (found == sprites.end()) {
    SpriteColour c;
    c.picture = Disc(packed);
    c.material = std::make_unique<MATERIAL3D>();
    std::memset(c.material.get(), 0, sizeof(MATERIAL3D));
    c.material->layers[kLayerTexture].layerAmount = 1.0f;
    float* m = c.material->layers[kLayerTexture].layerMatrix;
    m[0] = m[4] = m[8] = 1.0f;
    c.material->layers[kLayerTexture].layerPicture = c.picture.get();
    c.material->opacityFactor = 1.0f;
    found = sprites.emplace(packed, std::move(c)).first;
  }
  return found->second.material.get();
}

bool FrameRenderer::LoadModel(const std::string& path, FrameError* error) {
  State& s = *state_;
  auto start = Clock::now();
  w5host::Model model;
  std::string why;
  if (!w5host::ImportModel(path, model, why)) return Fail(error, FrameStatus::kInput, why);
  std::string repaired = model.report.Describe();
  if (!repaired.empty()) s.Message(path + ": " + repaired, true);

  if (s.modes.geometryOnly) {
    // One plain material for everything: the file's colours and textures are not used.
    model.materials.assign(1, w5host::ModelMaterial{});
    std::fill(model.faceMaterial.begin(), model.faceMaterial.end(), 0u);
    std::fill(model.lineMaterial.begin(), model.lineMaterial.end(), 0u);
    model.colors.clear();
  }
  if (s.modes.color) {
    for (w5host::ModelMaterial& m : model.materials)
      m.diffuse = POINT3D{(*s.modes.color)[0], (*s.modes.color)[1], (*s.modes.color)[2]};
  }

  LoadedModel loaded;
  std::vector<uint8_t> used(model.positions.size(), 0);
  for (uint32_t i : model.faceIndices) used[i] = 1;
  for (uint32_t i : model.lineIndices) used[i] = 1;
  // A vertex of no face and no line is a point of the model, unless it lies where
  // a face's or a line's vertex lies: files whose meshes list more vertices than
  // their faces use leave such copies behind, and they are no points.
  auto key = [](const POINT3D& p) {
    // Adding zero makes -0 the +0 it equals, so that equal positions hash alike.
    const float xyz[3] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
    uint32_t b[3];
    std::memcpy(b, xyz, sizeof b);
    return (uint64_t{b[0]} * 0x9E3779B97F4A7C15ull) ^ (uint64_t{b[1]} << 21) ^ (uint64_t{b[2]} << 42) ^ b[2];
  };
  std::unordered_multimap<uint64_t, uint32_t> taken;
  // Most models use every vertex; only those that do not pay for the lookup.
  if (std::find(used.begin(), used.end(), 0) != used.end())
    for (uint32_t v = 0; v < used.size(); ++v)
      if (used[v]) taken.emplace(key(model.positions[v]), v);
  auto coincides = [&](uint32_t v) {
    const POINT3D& p = model.positions[v];
    auto range = taken.equal_range(key(p));
    for (auto it = range.first; it != range.second; ++it) {
      const POINT3D& q = model.positions[it->second];
      if (q.x == p.x && q.y == p.y && q.z == p.z) return true;
    }
    return false;
  };
  for (uint32_t v = 0; v < used.size(); ++v) {
    if (used[v] || coincides(v)) continue;
    loaded.loosePoints.push_back(v);
    Rgb c{1.0f, 1.0f, 1.0f};
    if (s.modes.color) c = *s.modes.color;
    else if (!model.colors.empty()) c = Rgb{model.colors[v].x, model.colors[v].y, model.colors[v].z};
    loaded.looseColors.push_back(Pack(c));
  }
  // A texture that cannot be read leaves its material untextured; the user is told.
  loaded.mesh = std::make_unique<OwnedMesh>(
      model, w5host::MeshOptions{},
      w5host::ModelPictures(
          [&s](const std::string& why) { s.Message(why + ", drawn without it", true); }));
  w5host::HostMesh& built = *loaded.mesh;
  built.scene = &s.view.scene;
  loaded.triangleCount = built.triangleCount();
  for (uint32_t t = 0; t < loaded.triangleCount; ++t) {
    const uint32_t face = built.triangles[t].face;
    const MATERIAL3D* m = built.faceMaterials ? built.faceMaterials[face] : built.defaultMaterial;
    // Texel alpha weighs only in translucent fills, so a texture with alpha makes
    // its material's faces translucent, at full opacity where the alpha is full.
    const TPicture* texture = m != nullptr ? m->layers[kLayerTexture].layerPicture : nullptr;
    const bool alpha = texture != nullptr && texture->bitmapInfo != nullptr &&
                       texture->bitmapInfo->biBitCount == 32 && texture->directUse < 0;
    const LoadedModel::Pass pass = m != nullptr && m->opacityFactor < 1.0f ? LoadedModel::kTranslucent
                                   : alpha                               ? LoadedModel::kCutOut
                                                                         : LoadedModel::kOpaque;
    if (loaded.runs.empty() || loaded.runs.back().pass != pass) loaded.runs.push_back({t, 0, pass});
    ++loaded.runs.back().count;
  }
  loaded.firstCorner.assign(built.numVertices, kNoCorner);
  for (uint32_t c = built.cornerCount; c-- > 0;) loaded.firstCorner[built.corners[c].vertex] = c;
  s.Message(path + ": " + std::to_string(model.positions.size()) + " vertices, " +
            std::to_string(loaded.triangleCount) + " triangles, " +
            std::to_string(model.lineCount()) + " lines, " +
            std::to_string(loaded.loosePoints.size()) + " points");

  const w5host::HostMesh& mesh = *loaded.mesh;
  if (!model.positions.empty()) {
    Vec3 lo{mesh.boundsMin.x, mesh.boundsMin.y, mesh.boundsMin.z};
    Vec3 hi{mesh.boundsMax.x, mesh.boundsMax.y, mesh.boundsMax.z};
    if (!s.bounds.valid) {
      s.bounds = Bounds{lo, hi, true};
    } else {
      for (int k = 0; k < 3; ++k) {
        s.bounds.min[k] = std::min(s.bounds.min[k], lo[k]);
        s.bounds.max[k] = std::max(s.bounds.max[k], hi[k]);
      }
    }
  }
  s.models.push_back(std::move(loaded));
  s.timings.load += Since(start);
  s.Message(path + ": load " + w5host::ThisThreadLoadSplit().Describe());
  w5host::ThisThreadLoadSplit() = {};
  return true;
}

void FrameRenderer::ClearModels() {
  state_->models.clear();
  state_->bounds = Bounds{};
}

Bounds FrameRenderer::SceneBounds() const { return state_->bounds; }
size_t FrameRenderer::ModelCount() const { return state_->models.size(); }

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
  scene.SetCornerColors(!s.modes.flat);
  scene.SetSubdivideTextures(true);
  scene.SetLineWidth(s.modes.lineWidth * scale);

  scene.outputScale = static_cast<float>(scale);
  scene.SetLineWidth(s.modes.lineWidth);

  s.context.Reset();
  s.frameStart = Clock::now();
  d->RenderPhase(RPHASE_ACTIVATE);
  s.active = true;
  d->Clear(top);
  // Line widths and point sizes grow with a supersampled frame.
  d->RenderPhase(RPHASE_SCALE);
  s.timings.raster += Since(start);

  MATRIX3D m = camera.WorldToCamera();
  const bool surfaces = !s.modes.wireframe && !s.modes.points;
  const bool translucentCall = s.modes.opacity < 1.0f;
  RENDER_SPEC spec{};
  spec.renderMode = 0;
  spec.specOpacity = s.modes.opacity;
  spec.specFlags = uint8_t((s.modes.textures ? kSpecTextures : 0) |
                           (s.modes.twoSided ? kSpecNoCulling : 0));

  // Paints triangles [first, first + count) of a mesh, in pieces when the caller
  // may interrupt; false when it did.
  auto paintTriangles = [&](w5host::HostMesh& mesh, uint32_t first, uint32_t count,
                            bool translucent) {
    RENDER_SPEC call = spec;
    if (translucent)
      call.specFlags = uint8_t(call.specFlags | kSpecTranslucent | kSpecMaterialOpacity);
    const bool clipped = (mesh.vertexSpace & kVertexClipSpace) != 0;
    const uint32_t piece = s.poll ? kInterruptChunk : count;
    for (uint32_t at = 0; at < count; at += piece) {
      if (at > 0 && s.Interrupted()) return false;
      call.firstTriangle = first + at;
      call.triangleCount = std::min(piece, count - at);
      int r = clipped ? d->PaintClipSolid(&mesh, &call) : d->PaintSolid(&mesh, &call);
      if (r < 0) return false;
    }
    return !s.Interrupted();
  };

  auto interrupted = [&]() {
    s.timings.raster += Since(start);
    return Fail(error, FrameStatus::kInterrupted, "the frame was interrupted");
  };

  std::vector<char> visible(s.models.size(), 0);
  for (size_t i = 0; i < s.models.size(); ++i) {
    LoadedModel& model = s.models[i];
    w5host::HostMesh& mesh = *model.mesh;
    auto prepared = Clock::now();
    // Only the colours this frame's painting reads are lit: per corner for
    // shading and point colours, per triangle for flat faces and wireframes.
    mesh.lightCorners = !s.modes.flat || s.modes.points;
    mesh.lightTriangles = s.modes.flat || s.modes.wireframe;
    d->SetMatrix(&m);
    int32_t summary = mesh.Prepare(m, s.view.viewport(), &s.context);
    s.timings.prepare += Since(prepared);
    if (summary < 0)
      return Fail(error, FrameStatus::kFailure,
                  "preparing the mesh failed with status " + std::to_string(summary));
    if (summary & kClipAllOutside) continue;
    visible[i] = 1;
    auto painted = Clock::now();
    const bool clipped = (mesh.vertexSpace & kVertexClipSpace) != 0;
    if (surfaces) {
      for (const LoadedModel::Run& run : model.runs)
        if (run.pass == LoadedModel::kOpaque &&
            !paintTriangles(mesh, run.first, run.count, translucentCall))
          return interrupted();
    }
    if ((s.modes.edges || s.modes.wireframe) && mesh.edgeCount > 0) {
      // Edges over surfaces are pulled towards the viewer so that they win the
      // depth test against the faces they border; a wireframe takes the faces'
      // own lit colours.
      const uint32_t colour = s.modes.wireframe ? 0 : 0x000000;
      const unsigned flags = 0x20 | (s.modes.wireframe ? 0x01 : 0x08);
      int r = clipped ? d->PaintClipWired(&mesh, colour, flags) : d->PaintWired(&mesh, colour, flags);
      if (r < 0) return interrupted();
    }
    if (!s.modes.points && mesh.lineCount > 0 && d->PaintLines(&mesh) < 0) return interrupted();
    s.timings.raster += Since(painted);
    if (s.Interrupted()) return interrupted();
  }

  // Blended surfaces after everything opaque: cut-outs, then translucent
  // materials over them.
  if (surfaces) {
    auto painted = Clock::now();
    for (LoadedModel::Pass pass : {LoadedModel::kCutOut, LoadedModel::kTranslucent})
      for (size_t i = 0; i < s.models.size(); ++i) {
        if (!visible[i]) continue;
        LoadedModel& model = s.models[i];
        for (const LoadedModel::Run& run : model.runs)
          if (run.pass == pass && !paintTriangles(*model.mesh, run.first, run.count, true))
            return interrupted();
      }
    s.timings.raster += Since(painted);
  }

  // Points: the vertices of no face or line always, every vertex in points mode.
  auto painted = Clock::now();
  const float side = s.modes.pointSize * scale;
  // A sprite narrower than two pixels may cover no pixel centre at all.
  const float spriteSide = std::max(2.0f * scale, side);
  for (size_t i = 0; i < s.models.size(); ++i) {
    if (!visible[i]) continue;
    LoadedModel& model = s.models[i];
    w5host::HostMesh& mesh = *model.mesh;
    auto sprite = [&](uint32_t vertex, uint32_t packed) {
      const POINT3D& p = mesh.positions[vertex];
      _point3d c = w5host::TransformPoint(m, p.x, p.y, p.z);
      POINT3D q{float(c.x), float(c.y), float(c.z)};
      if (camera.Outcode(q) & w5host::Camera::kNear) return;
      int32_t x, y, z;
      camera.Project(q, x, y, z);
      TSPRITE t{};
      t.spriteMaterial = s.SpriteMaterial(packed);
      const float cx = x / 256.0f, cy = y / 256.0f, r = spriteSide / 2.0f;
      const float corners[4][2] = {{cx - r, cy - r}, {cx + r, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}};
      // Texture coordinates in whole repeats of the picture.
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 4; ++k) {
        t.spriteCorners[k][0] = corners[k][0];
        t.spriteCorners[k][1] = corners[k][1];
        t.spriteCorners[k][2] = float(z);
        t.spriteTexCoords[k][0] = uv[k][0];
        t.spriteTexCoords[k][1] = uv[k][1];
      }
      d->PaintSprite(&t);
    };
    d->SetMatrix(&m);
    for (size_t k = 0; k < model.loosePoints.size(); ++k)
      sprite(model.loosePoints[k], model.looseColors[k]);
    if (!s.modes.points) continue;
    if (side <= 1.0f) {
      d->PaintShadedPointed(&mesh);
      continue;
    }
    // Sprites in the lit colour of a corner of each vertex, each channel in
    // sixteen steps, so that a few pictures serve a whole cloud.
    for (uint32_t v = 0; v < mesh.numVertices; ++v) {
      uint32_t corner = model.firstCorner[v];
      if (corner == kNoCorner) continue;
      const RGB3& lit = mesh.cornerColors[corner].color;
      auto step = [](uint8_t c) { return uint32_t((c + 8) / 17 * 17); };
      sprite(v, step(lit.r) | step(lit.g) << 8 | step(lit.b) << 16);
    }
  }

  d->RenderPhase(RPHASE_FOG);
  d->RenderPhase(RPHASE_RESET_SCALE);
  s.timings.raster += Since(painted);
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

void FrameRenderer::SetMessageSink(std::function<void(const std::string&)> sink, bool details) {
  state_->sink = std::move(sink);
  state_->details = details;
}

}  // namespace drvsoft

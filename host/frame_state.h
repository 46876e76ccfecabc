// What the frame API's files share: the renderer's state and the records of one
// loaded model. Private to host/.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fail.h"
#include "frame.h"
#include "loader.h"
#include "mesh.h"
#include "model.h"
#include "picture.h"
#include "scene.h"
#include "service.h"

namespace w5host::frame {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using w5host::Fail;

// A float colour as the driver takes it packed, red in bits 0-7; each channel
// rounded to the nearest of 256 steps.
inline uint32_t Pack(const Rgb& c) {
  auto channel = [](float v) {
    double x = std::clamp(static_cast<double>(v), 0.0, 1.0);
    return static_cast<uint32_t>(std::lround(x * 255.0));
  };
  return channel(c[0]) | channel(c[1]) << 8 | channel(c[2]) << 16;
}

inline _point3d Point(const Vec3& v) { return _point3d{v[0], v[1], v[2]}; }

// The renderer owns each mesh; nothing derives from it further, so it is deleted
// as what it is.
struct OwnedMesh final : HostMesh {
  using HostMesh::HostMesh;
};

inline constexpr uint32_t kNoCorner = 0xFFFFFFFFu;

// One model as the scene holds it: its mesh records and the vertices that belong
// to no face and no line, which are drawn as points.
struct LoadedModel {
  std::unique_ptr<OwnedMesh> mesh;
  std::vector<uint32_t> loosePoints;
  std::vector<uint32_t> looseColors;  // packed, per loose point
  std::vector<uint32_t> firstCorner;  // per vertex: a corner of it, or kNoCorner
  uint32_t triangleCount = 0;
  uint64_t fileVertices = 0, fileMaterials = 0;  // as the file has them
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
  // The lighter stand-in that quick frames draw, for a heavy model; null
  // otherwise.
  std::unique_ptr<LoadedModel> quick;
};

// Models of more triangles than this get a stand-in for quick frames, made of
// about kQuickTriangles.
inline constexpr uint32_t kQuickThreshold = 300000;
inline constexpr uint32_t kQuickTriangles = 160000;

// The model with its vertices merged on a grid of cells sized so that about
// `target` triangles are left: each cell's vertices become one at their mean,
// and triangles left with fewer than three corners, or repeating another, go.
Model Simplified(const Model& model, uint32_t target);

// The runs of a built mesh's triangles by the pass they are drawn in, and a
// corner of each vertex.
void GroupPasses(LoadedModel& loaded);

// The ground grid and the axes the modes ask for, as lines of the driver's.
// The bounds grown to hold them too, for the depth range.
Bounds GuideBounds(const RenderModes& modes, const Bounds& bounds, UpAxis up);
void PaintGuides(DRIVER3D* driver, const RenderModes& modes, const Bounds& bounds, UpAxis up,
                 const MATRIX3D& worldToCamera);

// Point sprites, one picture and material per colour.
class SpriteMaterials {
 public:
  MATERIAL3D* For(uint32_t packed);
  // A plate of the colour, every texel drawn, whatever shape points take.
  MATERIAL3D* ForPlate(uint32_t packed);

 private:
  struct Colour {
    Ref<Picture> picture;
    std::unique_ptr<MATERIAL3D> material;
  };
  MATERIAL3D* Material(std::map<uint32_t, Colour>& set, uint32_t packed, Ref<Picture> picture);
  std::map<uint32_t, Colour> colours_, plates_;
};

// The points of one visible model: its loose vertices always, every vertex when
// the modes draw points. Sprites of side `spriteSide` pixels, or single pixels
// when `pixels` is set.
void PaintPoints(DRIVER3D* driver, const Camera& camera, const MATRIX3D& worldToCamera,
                 LoadedModel& model, bool everyVertex, bool pixels, float spriteSide,
                 SpriteMaterials& sprites);

}  // namespace w5host::frame

namespace w5host {

struct FrameRenderer::State {
  Plugin plugin;
  Service service;
  DRIVER3D* driver = nullptr;
  View view;
  Context context;

  int width = 0, height = 0;
  RenderModes modes;
  CameraPose pose;
  UpAxis up = UpAxis::kPlusY;  // of the camera options last set
  bool quick = false;
  bool active = false;
  FrameTimings timings;
  std::function<bool()> poll;
  double budget = 0.05;
  std::function<void(const std::string&)> sink;
  bool details = true;
  LoadOptions load;
  Bounds bounds;
  std::vector<frame::LoadedModel> models;
  std::vector<ModelInfo> infos;  // one per model
  bool posed = false;  // models loaded are posed at animationTime of animation
  int animation = 0;
  double animationTime = 0;
  frame::SpriteMaterials sprites;
  frame::Clock::time_point frameStart;

  // A warning (something of the file dropped, repaired or drawn without) goes to
  // the sink always, the rest only when it asked for details.
  void Message(const std::string& text, bool warning = false) {
    if (sink && (warning || details)) sink(text);
  }
  bool Interrupted() {
    if (!poll || frame::Since(frameStart) < budget) return false;
    return poll();
  }

  ~State() {
    if (driver) {
      if (active) driver->RenderPhase(RPHASE_DEACTIVATE);
      driver->Release();
    }
  }
};

}  // namespace w5host

// One frame of the frame renderer, as the steps it is drawn in: the driver sized,
// the camera placed, the scene's settings made, the buffers cleared, then each
// model prepared and its opaque surfaces, edges and lines painted, the blended
// surfaces over them, the points last, and the fog over all.
#include <cmath>

#include "contract/codes.h"
#include "frame_state.h"
#include "hmath.h"

namespace w5host {
namespace {

using frame::Clock;
using frame::Fail;
using frame::LoadedModel;
using frame::Since;

// Triangles per painting call while an interrupt poll is installed: the poll is
// asked between calls.
constexpr uint32_t kInterruptChunk = 8192;
// How far through the model's depth, from its front, the fog is complete.
constexpr double kFogReach = 0.75;

class FrameDraw {
 public:
  FrameDraw(FrameRenderer::State& s, FrameError* error)
      : s_(s), error_(error), d_(s.driver), scale_(s.modes.ssaa),
        width_(s.width * scale_), height_(s.height * scale_) {}

  bool SizeDriver();
  void PlaceCamera();
  void SetUpScene();
  void Clear();
  bool PaintModels();
  bool PaintBlended();
  void PaintPoints();
  void PaintGuides();
  void Finish();

 private:
  void FitFog(Camera& camera);
  // The model as this frame draws it: its stand-in in quick frames.
  LoadedModel& Drawn(size_t i) {
    LoadedModel& full = s_.models[i];
    return s_.quick && full.quick ? *full.quick : full;
  }
  bool PaintTriangles(HostMesh& mesh, uint32_t first, uint32_t count, bool translucent);
  bool PaintEdgesAndLines(HostMesh& mesh);
  // Counts the frame's time so far and fails with kInterrupted.
  bool ReportInterrupted();

  FrameRenderer::State& s_;
  FrameError* error_;
  DRIVER3D* d_;
  const int scale_;
  const int width_, height_;
  Clock::time_point start_, pointsStart_;
  uint32_t background_ = 0;
  MATRIX3D worldToCamera_{};
  RENDER_SPEC spec_{};
  std::vector<char> visible_;
};

// Fog starts at the front of the model and is complete three quarters of the way
// to its back, so that its near side keeps its colours and the far side of its
// visible half fades towards the background: the depth the camera's planes give
// reaches past the model on both sides and would fog little of it.
void FrameDraw::FitFog(Camera& camera) {
  double zmin = INFINITY, zmax = -INFINITY;
  for (int k = 0; k < 8; ++k) {
    const Vec3& lo = s_.bounds.min;
    const Vec3& hi = s_.bounds.max;
    _point3d c = TransformPoint(worldToCamera_, k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1],
                                k & 4 ? hi[2] : lo[2]);
    zmin = std::min(zmin, c.z);
    zmax = std::max(zmax, c.z);
  }
  if (!(zmax > zmin) || !std::isfinite(zmin) || !std::isfinite(zmax)) return;
  camera.SetFogRange(std::max(zmin, camera.nearDistance), zmin + kFogReach * (zmax - zmin));
}

bool FrameDraw::SizeDriver() {
  start_ = Clock::now();
  d_->SetSize(width_, height_);
  if (d_->width != width_ || d_->height != height_ || d_->GetCaps(kCapsFrameMissing) != 0)
    return Fail(error_, FrameStatus::kFailure,
                "the driver has no frame of " + std::to_string(width_) + "x" +
                    std::to_string(height_));
  return true;
}

void FrameDraw::PlaceCamera() {
  Camera& camera = s_.view.camera;
  camera.SetScreen(width_, height_);
  camera.Perspective(s_.pose.viewAngle);
  camera.LookAt(frame::Point(s_.pose.eye), frame::Point(s_.pose.target), frame::Point(s_.pose.up));
  // The depth planes enclose the grid and the axes too, the fog the model alone.
  const Bounds seen = frame::GuideBounds(s_.modes, s_.bounds, s_.up);
  if (seen.valid) camera.FitDepth(frame::Point(seen.min), frame::Point(seen.max));
  worldToCamera_ = camera.WorldToCamera();
  if (s_.modes.fog && s_.bounds.valid) FitFog(camera);
}

void FrameDraw::SetUpScene() {
  const RenderModes& modes = s_.modes;
  Scene& scene = s_.view.scene;
  background_ = frame::Pack(modes.background);
  scene.SetBackground(background_,
                      modes.background2 ? frame::Pack(*modes.background2) : background_);
  scene.SetFog(modes.fog);
  scene.SetFogColor(background_);
  scene.SetTwoSidedColoring(modes.twoSided);
  scene.SetCornerColors(!modes.flat);
  scene.SetSubdivideTextures(true);
  // The width is given at the output's size: the driver widens lines by the
  // output scale of a supersampled frame itself.
  scene.outputScale = static_cast<float>(scale_);
  scene.SetLineWidth(modes.lineWidth);

  spec_.renderMode = 0;
  spec_.specOpacity = modes.opacity;
  const bool cull = modes.hideBackfaces && !modes.twoSided;
  spec_.specFlags = uint8_t((modes.textures ? kSpecTextures : 0) | (cull ? 0 : kSpecNoCulling));
}

void FrameDraw::Clear() {
  s_.context.Reset();
  s_.frameStart = Clock::now();
  d_->RenderPhase(RPHASE_ACTIVATE);
  s_.active = true;
  d_->Clear(background_);
  // Line widths and point sizes grow with a supersampled frame.
  d_->RenderPhase(RPHASE_SCALE);
  s_.timings.raster += Since(start_);
}

bool FrameDraw::ReportInterrupted() {
  s_.timings.raster += Since(start_);
  return Fail(error_, FrameStatus::kInterrupted, "the frame was interrupted");
}

// Paints triangles [first, first + count) of a mesh, in pieces when the caller
// may interrupt; false when it did.
bool FrameDraw::PaintTriangles(HostMesh& mesh, uint32_t first, uint32_t count, bool translucent) {
  RENDER_SPEC call = spec_;
  if (translucent)
    call.specFlags = uint8_t(call.specFlags | kSpecTranslucent | kSpecMaterialOpacity);
  const bool clipped = (mesh.vertexSpace & kVertexClipSpace) != 0;
  const uint32_t piece = s_.poll ? kInterruptChunk : count;
  for (uint32_t at = 0; at < count; at += piece) {
    if (at > 0 && s_.Interrupted()) return false;
    call.firstTriangle = first + at;
    call.triangleCount = std::min(piece, count - at);
    int r = clipped ? d_->PaintClipSolid(&mesh, &call) : d_->PaintSolid(&mesh, &call);
    if (r < 0) return false;
  }
  return !s_.Interrupted();
}

bool FrameDraw::PaintEdgesAndLines(HostMesh& mesh) {
  const RenderModes& modes = s_.modes;
  const bool clipped = (mesh.vertexSpace & kVertexClipSpace) != 0;
  if ((modes.edges || modes.wireframe) && mesh.edgeCount > 0) {
    // Edges over surfaces are pulled towards the viewer so that they win the
    // depth test against the faces they border; a wireframe takes the faces'
    // own lit colours.
    const uint32_t colour = modes.wireframe ? 0 : 0x000000;
    const unsigned flags =
        kWireSettingsWidth | (modes.wireframe ? kWireTriangleColors : kWireCoplanar);
    int r = clipped ? d_->PaintClipWired(&mesh, colour, flags) : d_->PaintWired(&mesh, colour, flags);
    if (r < 0) return false;
  }
  return modes.points || mesh.lineCount == 0 || d_->PaintLines(&mesh) >= 0;
}

// Each model lit and projected for this frame, then, unless it lies wholly
// outside the view, its opaque surfaces, edges and lines painted.
bool FrameDraw::PaintModels() {
  const RenderModes& modes = s_.modes;
  const bool surfaces = !modes.wireframe && !modes.points;
  const bool translucentCall = modes.opacity < 1.0f;
  visible_.assign(s_.models.size(), 0);
  for (size_t i = 0; i < s_.models.size(); ++i) {
    LoadedModel& model = Drawn(i);
    HostMesh& mesh = *model.mesh;
    auto prepared = Clock::now();
    // Only the colours this frame's painting reads are lit: per corner for
    // shading and point colours, per triangle for flat faces and wireframes.
    mesh.lightCorners = !modes.flat || modes.points;
    mesh.lightTriangles = modes.flat || modes.wireframe;
    d_->SetMatrix(&worldToCamera_);
    int32_t summary = mesh.Prepare(worldToCamera_, s_.view.viewport(), &s_.context);
    s_.timings.prepare += Since(prepared);
    if (summary < 0)
      return Fail(error_, FrameStatus::kFailure,
                  "preparing the mesh failed with status " + std::to_string(summary));
    if (summary & kClipAllOutside) continue;
    visible_[i] = 1;
    auto painted = Clock::now();
    if (surfaces) {
      for (const LoadedModel::Run& run : model.runs)
        if (run.pass == LoadedModel::kOpaque &&
            !PaintTriangles(mesh, run.first, run.count, translucentCall))
          return ReportInterrupted();
    }
    if (!PaintEdgesAndLines(mesh)) return ReportInterrupted();
    s_.timings.raster += Since(painted);
    if (s_.Interrupted()) return ReportInterrupted();
  }
  return true;
}

// Blended surfaces after everything opaque: cut-outs, then translucent
// materials over them.
bool FrameDraw::PaintBlended() {
  if (s_.modes.wireframe || s_.modes.points) return true;
  auto painted = Clock::now();
  for (LoadedModel::Pass pass : {LoadedModel::kCutOut, LoadedModel::kTranslucent})
    for (size_t i = 0; i < s_.models.size(); ++i) {
      if (!visible_[i]) continue;
      LoadedModel& model = Drawn(i);
      for (const LoadedModel::Run& run : model.runs)
        if (run.pass == pass && !PaintTriangles(*model.mesh, run.first, run.count, true))
          return ReportInterrupted();
    }
  s_.timings.raster += Since(painted);
  return true;
}

// Points: the vertices of no face or line always, every vertex in points mode.
void FrameDraw::PaintPoints() {
  pointsStart_ = Clock::now();
  // As in OpenGL, a point's size counts in whole pixels, at least one.
  const float side = std::max(1.0f, std::round(s_.modes.pointSize)) * float(scale_);
  for (size_t i = 0; i < s_.models.size(); ++i)
    if (visible_[i])
      frame::PaintPoints(d_, s_.view.camera, worldToCamera_, Drawn(i), s_.modes.points,
                         side <= 1.0f, side, s_.sprites);
}

void FrameDraw::PaintGuides() {
  frame::PaintGuides(d_, s_.modes, s_.bounds, s_.up, worldToCamera_);
}

void FrameDraw::Finish() {
  d_->RenderPhase(RPHASE_FOG);
  d_->RenderPhase(RPHASE_RESET_SCALE);
  s_.timings.raster += Since(pointsStart_);
}

}  // namespace

bool FrameRenderer::Render(FrameError* error) {
  State& s = *state_;
  if (s.width < 1 || s.height < 1) return Fail(error, FrameStatus::kFailure, "no frame size set");
  if (!CheckFrameSize(s.width, s.height, s.modes.ssaa, error)) return false;
  if (s.active) EndFrame();
  FrameDraw draw(s, error);
  if (!draw.SizeDriver()) return false;
  draw.PlaceCamera();
  draw.SetUpScene();
  draw.Clear();
  if (!draw.PaintModels()) return false;
  // Under the blended surfaces, which show them through.
  draw.PaintGuides();
  if (!draw.PaintBlended()) return false;
  draw.PaintPoints();
  draw.Finish();
  return true;
}

}  // namespace w5host

// Per-model preparation: a model file imported, its loose vertices found, its
// triangles grouped into the passes they are drawn in, and the scene's bounds
// grown to hold it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>

#include "frame_state.h"
#include "load_split.h"
#include "model.h"

namespace w5host {
namespace {

using frame::Fail;
using frame::LoadedModel;

}  // namespace

namespace frame {

void GroupPasses(LoadedModel& loaded) {
  HostMesh& built = *loaded.mesh;
  loaded.triangleCount = built.triangleCount();
  loaded.runs.clear();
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
}

}  // namespace frame

void FrameRenderer::SetLoadOptions(LoadOptions options) { state_->load = std::move(options); }

bool FrameRenderer::LoadModel(const std::string& path, FrameError* error) {
  State& s = *state_;
  auto start = frame::Clock::now();
  ThisThreadLoadSplit() = {};
  Model model;
  std::string why;
  ImportOptions options;
  options.memoryLimit = s.load.memoryLimit;
  options.progress = s.load.progress;
  options.pose = s.posed;
  options.animation = s.animation;
  options.time = s.animationTime;
  // What the model library itself says is detail, not our warning: shown when asked.
  options.libraryMessage = [&s, &path](const std::string& line) {
    s.Message(path + ": the reader says: " + line);
  };
  if (!ImportModel(path, model, why, options)) {
    // A refused load took its time too.
    s.timings.load += frame::Since(start);
    return Fail(error, FrameStatus::kInput, why);
  }
  std::string repaired = model.report.Describe();
  if (!repaired.empty()) s.Message(path + ": " + repaired, true);
  for (const std::string& w : model.warnings) s.Message(path + ": " + w, true);

  ModelInfo info;
  info.path = path;
  info.vertices = model.positions.size();
  info.faces = model.faceCount();
  info.lines = model.lineCount();
  for (const ModelMaterial& m : model.materials) info.materials.push_back(m.name);
  for (size_t i = 0; i < model.animations.size(); ++i) {
    const ModelAnimation& a = model.animations[i];
    info.animations.push_back({model.animationNames[i], a.seconds, a.nodeChannels, a.morphChannels});
  }
  info.posed = model.pose.posed;
  info.skinnedMeshes = model.pose.skinnedMeshes;
  info.morphedMeshes = model.pose.morphedMeshes;
  if (s.modes.geometryOnly) {
    // One plain material for everything: the file's colours, textures and
    // cameras are not used.
    model.cameras.clear();
    model.cameraNames.clear();
    model.materials.assign(1, ModelMaterial{});
    std::fill(model.faceMaterial.begin(), model.faceMaterial.end(), 0u);
    std::fill(model.lineMaterial.begin(), model.lineMaterial.end(), 0u);
    model.colors.clear();
  }
  if (s.modes.color) {
    for (ModelMaterial& m : model.materials)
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
    loaded.looseColors.push_back(frame::Pack(c));
  }
  // A texture that cannot be read, or would pass the memory limit, leaves its
  // material untextured; the user is told. The textures share the limit with the
  // model's mesh records. A stand-in shares the pictures of the full mesh, found
  // by what names the texture.
  auto textureKey = [](const TextureRef& ref) {
    const std::string_view bytes(reinterpret_cast<const char*>(ref.bytes.data()), ref.bytes.size());
    return ref.path + '\n' + ref.name + '\n' + ref.formatHint + '\n' + std::to_string(ref.width) + 'x' +
           std::to_string(ref.height) + '\n' + std::to_string(std::hash<std::string_view>{}(bytes));
  };
  std::map<std::string, TPicture*> read;
  const uint64_t limit = options.memoryLimit;
  const uint64_t meshBytes = BuiltBytes(CountBuilt(model));
  PictureSource pictures =
      ModelPictures([&s](const std::string& why) { s.Message(why + ", drawn without it", true); },
                    limit - std::min(limit, meshBytes));
  loaded.mesh = std::make_unique<frame::OwnedMesh>(
      model, MeshOptions{}, [&](const TextureRef& ref) {
        TPicture* picture = pictures(ref);
        read[textureKey(ref)] = picture;
        return picture;
      });
  loaded.mesh->scene = &s.view.scene;
  loaded.fileVertices = model.positions.size();
  loaded.fileMaterials = model.materials.size();
  frame::GroupPasses(loaded);
  if (s.load.standIns && loaded.triangleCount > frame::kQuickThreshold) {
    Model light = frame::Simplified(model, frame::kQuickTriangles);
    auto quick = std::make_unique<LoadedModel>();
    quick->mesh = std::make_unique<frame::OwnedMesh>(light, MeshOptions{}, [&](const TextureRef& ref) {
      auto found = read.find(textureKey(ref));
      if (found == read.end()) return pictures(ref);
      if (found->second != nullptr) found->second->AddRef();
      return found->second;
    });
    quick->mesh->scene = &s.view.scene;
    frame::GroupPasses(*quick);
    s.Message(path + ": " + std::to_string(quick->triangleCount) + " triangles while the view moves");
    loaded.quick = std::move(quick);
  }
  s.Message(path + ": " + std::to_string(model.positions.size()) + " vertices, " +
            std::to_string(loaded.triangleCount) + " triangles, " +
            std::to_string(model.lineCount()) + " lines, " +
            std::to_string(loaded.loosePoints.size()) + " points, mesh records " +
            FormatBytes(loaded.mesh->HeldBytes()));

  const HostMesh& mesh = *loaded.mesh;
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
  for (size_t i = 0; i < model.cameras.size(); ++i) {
    const ModelCamera& c = model.cameras[i];
    // The camera looks from its place along its direction; the point it looks
    // at is taken level with the model's centre, so that turns about it keep
    // the model in view.
    Vec3 eye{c.position.x, c.position.y, c.position.z};
    Vec3 direction{c.direction.x, c.direction.y, c.direction.z};
    double reach = 1;
    if (!model.positions.empty()) {
      const Vec3 centre{(mesh.boundsMin.x + mesh.boundsMax.x) / 2.0,
                        (mesh.boundsMin.y + mesh.boundsMax.y) / 2.0,
                        (mesh.boundsMin.z + mesh.boundsMax.z) / 2.0};
      double along = 0;
      for (int k = 0; k < 3; ++k) along += (centre[k] - eye[k]) * direction[k];
      if (along > 0) reach = along;
    }
    CameraPose pose;
    pose.eye = eye;
    for (int k = 0; k < 3; ++k) pose.target[k] = eye[k] + direction[k] * reach;
    pose.up = Vec3{c.up.x, c.up.y, c.up.z};
    pose.viewAngle = c.verticalAngle;
    info.cameras.push_back({model.cameraNames[i], pose});
  }
  info.triangles = loaded.triangleCount;
  info.points = loaded.loosePoints.size();
  if (!model.positions.empty())
    info.bounds = Bounds{{mesh.boundsMin.x, mesh.boundsMin.y, mesh.boundsMin.z},
                         {mesh.boundsMax.x, mesh.boundsMax.y, mesh.boundsMax.z}, true};
  s.infos.push_back(std::move(info));
  s.models.push_back(std::move(loaded));
  s.timings.load += frame::Since(start);
  s.Message(path + ": load " + ThisThreadLoadSplit().Describe());
  return true;
}

void FrameRenderer::ClearModels() {
  state_->models.clear();
  state_->infos.clear();
  state_->bounds = Bounds{};
}

Bounds FrameRenderer::SceneBounds() const { return state_->bounds; }
size_t FrameRenderer::ModelCount() const { return state_->models.size(); }
const std::vector<ModelInfo>& FrameRenderer::Models() const { return state_->infos; }

void FrameRenderer::SetAnimation(bool pose, int index, double seconds) {
  state_->posed = pose;
  state_->animation = index;
  state_->animationTime = seconds;
}

}  // namespace w5host

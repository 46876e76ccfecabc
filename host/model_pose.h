// A scene graph posed at a moment of one of its animations: each node's local
// transform from its keys, the weights of each mesh's morph targets, and the
// vertices of skinned and morphed meshes as their bones and targets leave them.
#pragma once

#include <assimp/scene.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace w5host {

class ScenePose {
 public:
  // Without an animation (index < 0, or a file that has none) every node keeps
  // its own transform. False, with the reason, for an index beyond the file's
  // animations.
  bool Init(const aiScene* scene, int index, double seconds, std::string* reason);

  // The node's transform relative to its parent at the pose's time.
  aiMatrix4x4 Local(const aiNode* node) const;

  // The weights of the morph targets of the meshes a node places, as the
  // animation gives them at the time; null when it gives none.
  const std::vector<std::pair<unsigned, float>>* MorphWeights(const aiNode* node) const;

  bool animated() const { return animation_ != nullptr; }

 private:
  const aiAnimation* animation_ = nullptr;
  double ticks_ = 0;
  std::unordered_map<std::string, const aiNodeAnim*> channels_;
  std::unordered_map<std::string, std::vector<std::pair<unsigned, float>>> morphs_;
};

// A mesh's vertices and normals as posed, in the space of the mesh's node (or,
// for a skinned mesh, of the scene's root, which skinned is set to say): bones
// move each vertex by their weights, morph targets blend it from the base.
// Untouched (both vectors left empty) when the mesh has neither.
void PoseMesh(const aiMesh* mesh, const std::vector<std::pair<unsigned, float>>* morph,
              const std::unordered_map<std::string, aiMatrix4x4>& globals,
              std::vector<aiVector3D>* positions, std::vector<aiVector3D>* normals, bool* skinned);

}  // namespace w5host

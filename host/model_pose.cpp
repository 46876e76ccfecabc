/*
 * Samples one animation at one moment and bends mesh vertices to match. ScenePose::Init turns the
 * time into ticks, indexes the node channels by name and blends the morph weights at once; Local
 * then samples a node's keys on each call, so Init has to come first. PoseMesh shares no state
 * with the class: it takes the weights and a table of matrices by node name from its caller. It
 * applies morph targets first and then moves the morphed vertices by the bones.
 */
#include "model_pose.h"

#include <algorithm>
#include <cmath>

namespace w5host {
namespace {

// The key pair around time t: the first key at or after t and the one before it,
// with how far t lies between them. Times outside the keys hold the end key.
template <typename Key>
void Around(const Key* keys, unsigned count, double t, unsigned* a, unsigned* b, float* f) {
  *a = *b = 0;
  *f = 0;
  if (count == 0) return;
  if (t <= keys[0].mTime) return;
  // Past the last key both indices name it and f stays 0, so a blend gives exactly that key and no
  // index runs off the end.
  if (t >= keys[count - 1].mTime) {
    *a = *b = count - 1;
    return;
  }
  // The keys must be in ascending time. The two returns above leave t strictly inside them, so
  // next is neither the first key nor the end and b - 1 is valid. With keys at 0, 10 and 20, t =
  // 15 gives a = 1, b = 2, f = 0.5, and t = 10 gives the same pair with f = 0.
  const Key* next = std::upper_bound(keys, keys + count, t, [](double v, const Key& k) { return v < k.mTime; });
  *b = static_cast<unsigned>(next - keys);
  *a = *b - 1;
  const double span = keys[*b].mTime - keys[*a].mTime;
  *f = span > 0 ? static_cast<float>((t - keys[*a].mTime) / span) : 0.0f;
}

aiVector3D Lerp(const aiVectorKey* keys, unsigned count, double t, aiVector3D fallback) {
  if (count == 0) return fallback;
  unsigned a, b;
  float f;
  Around(keys, count, t, &a, &b, &f);
  return keys[a].mValue + (keys[b].mValue - keys[a].mValue) * f;
}

aiQuaternion Slerp(const aiQuatKey* keys, unsigned count, double t, aiQuaternion fallback) {
  if (count == 0) return fallback;
  unsigned a, b;
  float f;
  Around(keys, count, t, &a, &b, &f);
  aiQuaternion out;
  aiQuaternion::Interpolate(out, keys[a].mValue, keys[b].mValue, f);
  return out.Normalize();
}

}  // namespace

bool ScenePose::Init(const aiScene* scene, int index, double seconds, std::string* reason) {
  // Cleared before any return, so a reused pose, or one whose index is refused, leaves nodes at
  // their own transforms.
  animation_ = nullptr;
  channels_.clear();
  morphs_.clear();
  // A file without animations is drawn as it is, whatever the index: the
  // first animation is everyone's default.
  if (index < 0 || scene == nullptr || scene->mNumAnimations == 0) return true;
  if ( static_cast<unsigned>(index) >= scene->mNumAnimations ||
      scene->mAnimations[index] == nullptr) {
    *reason = "the file holds " + std::to_string(scene->mNumAnimations) +
              " animations, none of number " + std::to_string(index);
    return false;
  }
  animation_ = scene->mAnimations[index];
  // Files that give no rate are read at 25 ticks a second, assimp's default.
  const double rate = animation_->mTicksPerSecond > 0 ? animation_->mTicksPerSecond : 25.0;
  // Two seconds in a file without a rate become 50 ticks. The time is not wrapped to the
  // animation's length, so a later moment holds the last key.
  ticks_ = seconds * rate;
  // The map keeps pointers into the scene, which must therefore outlive the pose. For a repeated
  // node name emplace keeps the first channel.
  for (unsigned c = 0; c < animation_->mNumChannels; ++c)
    if (const aiNodeAnim* ch = animation_->mChannels[c])
      channels_.emplace(ch->mNodeName.C_Str(), ch);
  for (unsigned c = 0; c < animation_->mNumMorphMeshChannels; ++c) {
    const aiMeshMorphAnim* ch = animation_->mMorphMeshChannels[c];
    if (ch == nullptr || ch->mNumKeys == 0) continue;
    unsigned a, b;
    float f;
    Around(ch->mKeys, ch->mNumKeys, ticks_, &a, &b, &f);
    std::vector<std::pair<unsigned, float>> weights;
    const aiMeshMorphKey& ka = ch->mKeys[a];
    const aiMeshMorphKey& kb = ch->mKeys[b];
    for (unsigned v = 0; v < ka.mNumValuesAndWeights; ++v) {
      double w = ka.mWeights[v];
      // Weights are blended only where both keys list the same target at the same place; otherwise
      // the earlier key's weight stands. From 0.2 to 0.6 with f = 0.5 the result is 0.4.
      if (v < kb.mNumValuesAndWeights && kb.mValues[v] == ka.mValues[v])
        w += (kb.mWeights[v] - ka.mWeights[v]) * f;
      weights.emplace_back(ka.mValues[v], static_cast<float>(w));
    }
    // Channels are named after the node, sometimes with "*<mesh>" behind it.
    std::string name = ch->mName.C_Str();
    name = name.substr(0, name.find('*'));
    morphs_[name] = std::move(weights);
  }
  return true;
}

aiMatrix4x4 ScenePose::Local(const aiNode* node) const {
  if (animation_ == nullptr) return node->mTransformation;
  auto it = channels_.find(node->mName.C_Str());
  if (it == channels_.end()) return node->mTransformation;
  const aiNodeAnim* ch = it->second;
  aiVector3D scale, position;
  aiQuaternion rotation;
  // The node's own parts serve as fallbacks, so a channel with only rotation keys keeps the node's
  // position and scale.
  node->mTransformation.Decompose(scale, rotation, position);
  position = Lerp(ch->mPositionKeys, ch->mNumPositionKeys, ticks_, position);
  rotation = Slerp(ch->mRotationKeys, ch->mNumRotationKeys, ticks_, rotation);
  scale = Lerp(ch->mScalingKeys, ch->mNumScalingKeys, ticks_, scale);
  return aiMatrix4x4(scale, rotation, position);
}

// The result points into morphs_, so the next Init invalidates it.
const std::vector<std::pair<unsigned, float>>* ScenePose::MorphWeights(const aiNode* node) const {
  auto it = morphs_.find(node->mName.C_Str());
  return it == morphs_.end() ? nullptr : &it->second;
}

void PoseMesh(const aiMesh* mesh, const std::vector<std::pair<unsigned, float>>* morph,
              const std::unordered_map<std::string, aiMatrix4x4>& globals,
              std::vector<aiVector3D>* positions, std::vector<aiVector3D>* normals, bool* skinned) {
  positions->clear();
  normals->clear();
  *skinned = false;
  const unsigned n = mesh->mNumVertices;
  const bool morphs = morph != nullptr && mesh->mNumAnimMeshes > 0;
  const bool bones = mesh->mNumBones > 0 && mesh->mBones != nullptr;
  if ((!morphs && !bones) || n == 0 || mesh->mVertices == nullptr) return;
  positions->assign(mesh->mVertices, mesh->mVertices + n);
  if (mesh->mNormals) normals->assign(mesh->mNormals, mesh->mNormals + n);
  if (morphs) {
    // Targets hold whole positions; each weighs its difference from the base.
    for (const auto& [target, weight] : *morph) {
      if (target >= mesh->mNumAnimMeshes || weight == 0.0f) continue;
      const aiAnimMesh* t = mesh->mAnimMeshes[target];
      if (t == nullptr || t->mNumVertices != n) continue;
      for (unsigned v = 0; v < n; ++v) {
        // The difference is taken from the mesh's untouched base, not from the running sum, so
        // several targets add up independently of their order.
        if (t->mVertices) (*positions)[v] += (t->mVertices[v] - mesh->mVertices[v]) * weight;
        if (t->mNormals && mesh->mNormals)
          (*normals)[v] += (t->mNormals[v] - mesh->mNormals[v]) * weight;
      }
    }
  }
  if (!bones) return;
  // q is as long as normals, hence empty for a mesh without them, which the tests below rely on.
  std::vector<aiVector3D> p(n, aiVector3D(0, 0, 0)), q(normals->size(), aiVector3D(0, 0, 0));
  std::vector<float> total(n, 0.0f);
  for (unsigned b = 0; b < mesh->mNumBones; ++b) {
    const aiBone* bone = mesh->mBones[b];
    if (bone == nullptr) continue;
    auto it = globals.find(bone->mName.C_Str());
    if (it == globals.end()) continue;
    // The offset matrix takes a vertex from mesh space to the bone's space, and the bone node's
    // matrix takes it on from there.
    const aiMatrix4x4 m = it->second * bone->mOffsetMatrix;
    // The 3x3 part drops the translation, which must not shift a direction.
    const aiMatrix3x3 r(m);
    for (unsigned w = 0; w < bone->mNumWeights; ++w) {
      const aiVertexWeight& vw = bone->mWeights[w];
      if (vw.mVertexId >= n) continue;
      p[vw.mVertexId] += (m * (*positions)[vw.mVertexId]) * vw.mWeight;
      if (!q.empty()) q[vw.mVertexId] += (r * (*normals)[vw.mVertexId]) * vw.mWeight;
      total[vw.mVertexId] += vw.mWeight;
    }
  }
  // A vertex no bone holds keeps its place in the mesh's own space.
  for (unsigned v = 0; v < n; ++v) {
    // Dividing by the total makes up for weights that do not sum to 1, as when a bone was skipped:
    // 0.5 and 0.25 are divided by 0.75. Without it the vertex would be drawn towards the origin.
    if (total[v] <= 0.0f) continue;
    (*positions)[v] = p[v] / total[v];
    // The normal stays a plain weighted sum and is not brought to unit length here.
    if (!q.empty()) (*normals)[v] = q[v];
  }
  *skinned = true;
}

}  // namespace w5host

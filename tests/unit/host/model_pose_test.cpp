// A scene graph posed at a time, on scenes built in memory: node keys
// interpolated between the keys around the time and held at the ends, morph
// weights interpolated the same way, skinned vertices moved by their bones.
#include <gtest/gtest.h>

#include <assimp/scene.h>

#include <cmath>
#include <memory>

#include "model_pose.h"

namespace {

using w5host::PoseMesh;
using w5host::ScenePose;

constexpr double kTicksPerSecond = 10;

// A root with one child, "arm", and an animation of it: from the origin to
// (10, 0, 0) and a quarter turn about Z over ten ticks, one second. A second
// animation weighs the morph target of the node "body" from 0 to 1.
std::unique_ptr<aiScene> ArmScene() {
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = new aiNode("root");
  auto* arm = new aiNode("arm");
  arm->mTransformation = aiMatrix4x4(aiVector3D(2, 2, 2), aiQuaternion(), aiVector3D(0, 0, 0));
  auto* children = new aiNode*[1]{arm};
  scene->mRootNode->addChildren(1, children);
  delete[] children;

  auto* move = new aiAnimation;
  move->mTicksPerSecond = kTicksPerSecond;
  move->mDuration = 10;
  move->mNumChannels = 1;
  move->mChannels = new aiNodeAnim*[1];
  auto* ch = move->mChannels[0] = new aiNodeAnim;
  ch->mNodeName = aiString("arm");
  ch->mNumPositionKeys = 2;
  ch->mPositionKeys = new aiVectorKey[2]{{0, aiVector3D(0, 0, 0)}, {10, aiVector3D(10, 0, 0)}};
  ch->mNumRotationKeys = 2;
  ch->mRotationKeys = new aiQuatKey[2]{{0, aiQuaternion()}, {10, aiQuaternion(aiVector3D(0, 0, 1), float(M_PI / 2))}};

  auto* weigh = new aiAnimation;
  weigh->mTicksPerSecond = kTicksPerSecond;
  weigh->mDuration = 10;
  weigh->mNumMorphMeshChannels = 1;
  weigh->mMorphMeshChannels = new aiMeshMorphAnim*[1];
  auto* morph = weigh->mMorphMeshChannels[0] = new aiMeshMorphAnim;
  morph->mName = aiString("body*0");
  morph->mNumKeys = 2;
  morph->mKeys = new aiMeshMorphKey[2];
  for (int k = 0; k < 2; ++k) {
    morph->mKeys[k].mTime = 10 * k;
    morph->mKeys[k].mNumValuesAndWeights = 1;
    morph->mKeys[k].mValues = new unsigned[1]{0};
    morph->mKeys[k].mWeights = new double[1]{double(k)};
  }
  scene->mNumAnimations = 2;
  scene->mAnimations = new aiAnimation*[2]{move, weigh};
  return scene;
}

void ExpectNear(const aiVector3D& got, const aiVector3D& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5) << what;
}

TEST(ScenePose, NodeKeysAreInterpolatedAndHeldAtTheEnds) {
  const auto scene = ArmScene();
  const aiNode* arm = scene->mRootNode->mChildren[0];
  const struct {
    double seconds;
    float x;        // the arm's place along x
    double degrees; // its turn about z
  } cases[] = {{0, 0, 0}, {0.5, 5, 45}, {0.25, 2.5, 22.5}, {1, 10, 90}, {-3, 0, 0}, {7, 10, 90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    ScenePose pose;
    std::string reason;
    ASSERT_TRUE(pose.Init(scene.get(), 0, c.seconds, &reason)) << reason;
    aiVector3D scale, position;
    aiQuaternion rotation;
    pose.Local(arm).Decompose(scale, rotation, position);
    ExpectNear(position, aiVector3D(c.x, 0, 0), "position");
    // Keys that give no scale keep the node's own.
    ExpectNear(scale, aiVector3D(2, 2, 2), "scale");
    const aiVector3D turned = aiMatrix3x3(rotation.GetMatrix()) * aiVector3D(1, 0, 0);
    const double r = c.degrees * M_PI / 180;
    ExpectNear(turned, aiVector3D(float(std::cos(r)), float(std::sin(r)), 0), "rotation");
  }
  // A node no channel names, and every node without an animation, keep their transform.
  ScenePose still;
  std::string reason;
  ASSERT_TRUE(still.Init(scene.get(), -1, 0.5, &reason));
  EXPECT_TRUE(still.Local(arm) == arm->mTransformation);
  ScenePose moved;
  ASSERT_TRUE(moved.Init(scene.get(), 0, 0.5, &reason));
  EXPECT_TRUE(moved.Local(scene->mRootNode) == scene->mRootNode->mTransformation);
  // An animation the file does not hold; a file without any is drawn as it is.
  EXPECT_FALSE(moved.Init(scene.get(), 2, 0, &reason));
  EXPECT_NE(reason.find("2 animations"), std::string::npos) << reason;
  aiScene empty;
  EXPECT_TRUE(moved.Init(&empty, 0, 1, &reason));
  EXPECT_FALSE(moved.animated());
}

// A mesh of two vertices: a morph target moves the first by (0, 2, 0); a bone
// holds the first wholly and leaves the second to no bone.
struct TwoVertexMesh {
  aiMesh mesh;
  TwoVertexMesh(bool bone, bool target) {
    mesh.mNumVertices = 2;
    mesh.mVertices = new aiVector3D[2]{{2, 0, 0}, {0, 1, 0}};
    if (target) {
      mesh.mNumAnimMeshes = 1;
      mesh.mAnimMeshes = new aiAnimMesh*[1]{new aiAnimMesh};
      mesh.mAnimMeshes[0]->mNumVertices = 2;
      mesh.mAnimMeshes[0]->mVertices = new aiVector3D[2]{{2, 2, 0}, {0, 1, 0}};
    }
    if (bone) {
      mesh.mNumBones = 1;
      mesh.mBones = new aiBone*[1]{new aiBone};
      mesh.mBones[0]->mName = aiString("arm");
      // The bind pose puts the bone at (1, 0, 0): the offset takes it back.
      mesh.mBones[0]->mOffsetMatrix = aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(), aiVector3D(-1, 0, 0));
      mesh.mBones[0]->mNumWeights = 1;
      mesh.mBones[0]->mWeights = new aiVertexWeight[1]{{0, 1.0f}};
    }
  }
};

TEST(ScenePose, MorphWeightsFollowTheirKeys) {
  const auto scene = ArmScene();
  aiNode body("body");
  TwoVertexMesh m(false, true);
  for (double seconds : {0.0, 0.25, 0.5, 1.0}) {
    SCOPED_TRACE(seconds);
    ScenePose pose;
    std::string reason;
    ASSERT_TRUE(pose.Init(scene.get(), 1, seconds, &reason)) << reason;
    const auto* weights = pose.MorphWeights(&body);
    ASSERT_NE(weights, nullptr);
    ASSERT_EQ(weights->size(), 1u);
    EXPECT_EQ((*weights)[0].first, 0u);
    EXPECT_NEAR((*weights)[0].second, seconds, 1e-6);
    std::vector<aiVector3D> positions, normals;
    bool skinned = true;
    PoseMesh(&m.mesh, weights, {}, &positions, &normals, &skinned);
    EXPECT_FALSE(skinned);
    ASSERT_EQ(positions.size(), 2u);
    ExpectNear(positions[0], aiVector3D(2, float(2 * seconds), 0), "the moved vertex");
    ExpectNear(positions[1], aiVector3D(0, 1, 0), "the vertex the target leaves");
  }
  // The node animation weighs no target.
  ScenePose pose;
  std::string reason;
  ASSERT_TRUE(pose.Init(scene.get(), 0, 0.5, &reason));
  EXPECT_EQ(pose.MorphWeights(&body), nullptr);
}

TEST(ScenePose, BonesMoveTheVerticesTheyHold) {
  TwoVertexMesh m(true, false);
  std::vector<aiVector3D> positions, normals;
  bool skinned = false;
  // The bone moved from its bind place (1, 0, 0) to (3, 0, 0) and turned a
  // quarter about z: the vertex one unit along x from it goes with it, and is
  // then one unit along y.
  const aiMatrix4x4 bone(aiVector3D(1, 1, 1), aiQuaternion(aiVector3D(0, 0, 1), float(M_PI / 2)),
                         aiVector3D(3, 0, 0));
  PoseMesh(&m.mesh, nullptr, {{"arm", bone}}, &positions, &normals, &skinned);
  EXPECT_TRUE(skinned);
  ASSERT_EQ(positions.size(), 2u);
  ExpectNear(positions[0], aiVector3D(3, 1, 0), "the held vertex");
  ExpectNear(positions[1], aiVector3D(0, 1, 0), "the vertex no bone holds");

  // A mesh with neither bones nor targets is left as it is.
  TwoVertexMesh plain(false, false);
  PoseMesh(&plain.mesh, nullptr, {{"arm", bone}}, &positions, &normals, &skinned);
  EXPECT_TRUE(positions.empty());
  EXPECT_FALSE(skinned);
}

}  // namespace

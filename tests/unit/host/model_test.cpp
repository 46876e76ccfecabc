// Model import: what a file becomes, what is refused, what is dropped or repaired.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mesh_fixtures.h"
#include "picture.h"

namespace {

using namespace fixtures;
using w5host::ImportModel;
using w5host::ImportOptions;
using w5host::Model;

// Every test that reads from this folder checks that its file or folder exists and skips when it
// does not, so a machine without the sample models does not report failures. GTEST_SKIP returns
// from the whole test body, so in a loop the cases after an absent file do not run either.
const std::string kModels = "/usr/share/assimp/models/";

// Besides finite coordinates this demands unit normals, so a zero normal fails even though it is
// finite. Empty arrays pass, so callers that need geometry must check the counts themselves.
bool AllFinite(const Model& m) {
  auto finite = [](const POINT3D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  };
  for (const POINT3D& p : m.positions)
    if (!finite(p)) return false;
  // The squared length is compared, which needs no square root but doubles a small error: a length
  // of 1.00004 gives about 1.00008 and passes, while 1.0001 gives about 1.0002 and fails.
  for (const POINT3D& n : m.normals)
    if (!finite(n) || std::fabs(n.x * n.x + n.y * n.y + n.z * n.z - 1.0f) > 1e-4f) return false;
  return true;
}

// Holds the form of a refusal for the tests below: the path or name given to the import, a colon
// and a space, then a reason, all on one line.
void ExpectRefused(const std::string& path, const std::string& error, const char* what) {
  // Searching backwards from position 0 can match at the very start and nowhere else, so a result
  // of 0 means the error begins with the path. A path mentioned later in the text would give npos.
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << what << ": " << error;
  // The two extra characters are the colon and the space, so at least one character of reason must
  // follow them.
  EXPECT_GT(error.size(), path.size() + 2) << what << ": no reason given";
  EXPECT_EQ(error.find('\n'), std::string::npos) << what << ": " << error;
}

TEST(ModelImport, BadFilesRefusedWithOneLine) {
  TempDir dir;
  // Three vertices of three floats take 36 bytes, and the one face at least a count byte more. The
  // truncated case adds 6 bytes to this header, so the data ends inside the first vertex.
  std::string ply = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                    "property float y\nproperty float z\nelement face 1\n"
                    "property list uchar int vertex_indices\nend_header\n";
  struct Case {
    const char* what;
    std::string path;
  };
  // The cases run from paths that are no regular file to files that parse but hold no geometry.
  // /dev/zero never reaches an end, so it has to be refused without reading it through.
  const Case cases[] = {
      {"missing", dir.Path("nothing-here.obj")},
      {"directory", dir.Path("")},
      {"device", "/dev/zero"},
      {"empty", dir.Write("empty.obj", "")},
      {"unsupported", dir.Write("notes.txt", "just some words\n")},
      // The header promises three vertices and a face; the body stops after six bytes.
      {"truncated", dir.Write("cut.ply", ply + "\x01\x02\x03\x04\x05\x06")},
      {"malformed", dir.Write("bad.off", "OFF\n3 1 0\n0 0 zero\n1 0\n")},
      {"declares more than it holds", dir.Write("big.off", "OFF\n100000000 1 0\n0 0 0\n")},
      // A PLY header that never ends: the reader would run on without stopping.
      {"header without its end", dir.Write("endless.ply",
                                           "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                           "property float y\nproperty float z\nend_hea0\n"
                                           "0 0 0\n1 0 0\n0 1 0\n")},
      {"nothing to draw", dir.Write("comment.obj", "# only a comment\n")},
  };
  for (const Case& c : cases) {
    // A fresh model and error for each case keep one refusal from hiding behind the text or
    // geometry of the one before.
    Model m;
    std::string error;
    EXPECT_FALSE(ImportModel(c.path, m, error)) << c.what;
    ExpectRefused(c.path, error, c.what);
    // A refusal must not hand back a half-read model. The files that break off after some vertices
    // are the ones where positions could have been left behind.
    EXPECT_TRUE(m.positions.empty()) << c.what;
  }
}

// The assimp test set's folder of broken files: each is refused with one line, or,
// where the file is still a usable model, imported with its flaws repaired.
TEST(ModelImport, InvalidCorpus) {
  std::string folder = kModels + "invalid/";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " is absent (assimp-testmodels)";
  int files = 0;
  // The iterator does not descend into subfolders and gives its entries in no fixed order, so the
  // one file with a different outcome is picked by name and not by position.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string path = entry.path().string();
    std::string name = entry.path().filename().string();
    ++files;
    Model m;
    std::string error;
    bool ok = ImportModel(path, m, error);
    // This file is expected to load, so it leaves the loop before the checks for a refusal.
    if (name == "malformed2.obj") {
      // An unknown material name: the box keeps the default material and its five faces.
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(m.faceCount(), 5u);
      continue;
    }
    EXPECT_FALSE(ok) << name;
    ExpectRefused(path, error, name.c_str());
  }
  // Without a lower bound, a folder that exists but is nearly empty would let the loop pass having
  // checked next to nothing.
  EXPECT_GE(files, 10);
}

// One broken file and what must be left of it. The table below fills the fields by position, so a
// field added or moved here shifts the meaning of every row.
struct RepairCase {
  const char* what;
  const char* name;
  const char* text;
  // Faces that remain after the import, not those the file declares.
  std::size_t faces;
  // A bad position and the faces lost through it are counted apart: one NaN vertex used by one
  // face gives 1 in badPositions and 1 in badVertexFaces.
  uint64_t badPositions, badIndices, degenerate, badVertexFaces, repairedNormals;
};

TEST(ModelImport, DropsAndRepairsAreCounted) {
  // The numbers after each text are the faces left and the five counters. In flat.ply, face 0 0 1
  // repeats a corner and face 0 1 3 has its corners at x = 0, 1 and 2 on one line, so two count as
  // degenerate and one face stays. In range.ply, index 7 does not exist among three vertices and
  // costs that face. In normal.obj the face is kept and its one NaN normal repaired.
  const RepairCase cases[] = {
      {"NaN position", "nan.off", "OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\nnan 0 0\n3 0 1 2\n3 0 1 3\n",
       1, 1, 0, 0, 1, 0},
      {"infinite position", "inf.ply",
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
       "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0\n1 0 0\n0 1 0\n0 inf 0\n3 0 1 2\n3 3 1 2\n",
       1, 1, 0, 0, 1, 0},
      {"index out of range", "range.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
       "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 7\n",
       1, 0, 1, 0, 0, 0},
      {"repeated and collinear corners", "flat.ply",
       "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
       "property float z\nelement face 3\nproperty list uchar int vertex_indices\nend_header\n"
       "0 0 0\n1 0 0\n0 1 0\n2 0 0\n3 0 1 2\n3 0 0 1\n3 0 1 3\n",
       1, 0, 0, 2, 0, 0},
      {"NaN normal", "normal.obj",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn nan 0 0\nvn 0 0 1\nf 1//1 2//2 3//2\n", 1, 0, 0, 0, 0, 1},
  };
  TempDir dir;
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.what);
    Model m;
    std::string error;
    // A flawed file is still a success: the import returns true, and the report is where the
    // losses show.
    ASSERT_TRUE(ImportModel(dir.Write(c.name, c.text), m, error)) << error;
    EXPECT_EQ(m.faceCount(), c.faces);
    EXPECT_EQ(m.report.badPositions, c.badPositions);
    EXPECT_EQ(m.report.badIndices, c.badIndices);
    EXPECT_EQ(m.report.degenerateFaces, c.degenerate);
    EXPECT_EQ(m.report.badVertexFaces, c.badVertexFaces);
    EXPECT_EQ(m.report.repairedNormals, c.repairedNormals);
    EXPECT_FALSE(m.report.Describe().empty());
    EXPECT_TRUE(AllFinite(m));
    // Dropping vertices or faces must not leave an index behind that points past the end of the
    // positions.
    for (uint32_t v : m.faceIndices) EXPECT_LT(v, m.positions.size());
  }
}

TEST(ModelImport, RealFilesWithBadNumbers) {
  // glTF boxes shipped with broken normals and with infinite values.
  for (const char* name : {"glTF2/BoxBadNormals-glTF-Binary/BoxBadNormals.glb",
                           "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb"}) {
    std::string path = kModels + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (assimp-testmodels)";
    Model m;
    std::string error;
    // Either outcome is accepted here, a proper refusal or a repaired model, since the test does
    // not fix how much of these files can be read.
    if (!ImportModel(path, m, error)) {
      ExpectRefused(path, error, name);
      continue;
    }
    EXPECT_TRUE(AllFinite(m)) << name;
    // A file known to hold bad numbers may not load in silence: at least one dropped or repaired
    // item must be on record.
    EXPECT_GT(m.report.dropped() + m.report.repairedNormals, 0u) << name;
    w5host::HostMesh mesh(m);
    CheckRecords(mesh, name);
  }
}

// Finds the exact size at which the limit starts to refuse, then checks that a large declared
// count is refused too.
TEST(ModelImport, MemoryLimitRefusesBeforeBuilding) {
  TempDir dir;
  std::string path = dir.Write("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
  // The counts describe the one quad in the file: four each of vertices, normals, corners and
  // edges, one face, and two triangles once it is split. If the size calculation counts anything
  // differently, the two checks on either side of the limit no longer meet.
  w5host::BuiltCounts quad;
  quad.vertices = quad.normals = quad.corners = quad.edges = 4;
  quad.faces = 1;
  quad.triangles = 2;
  const uint64_t need = w5host::BuiltBytes(quad);
  Model m;
  std::string error;
  ImportOptions tight;
  // One byte too little must refuse and the exact need must pass, so the limit is inclusive. A
  // pair this tight catches an estimate that is wrong by a single byte.
  tight.memoryLimit = need - 1;
  EXPECT_FALSE(ImportModel(path, m, error, tight));
  ExpectRefused(path, error, "over the limit");
  EXPECT_NE(error.find("memory limit"), std::string::npos) << error;
  EXPECT_TRUE(m.positions.empty());
  ImportOptions exact;
  exact.memoryLimit = need;
  EXPECT_TRUE(ImportModel(path, m, error, exact)) << error;
  // A header that declares a model beyond the default limit is refused before the
  // reader allocates for it.
  std::string huge = dir.Write("huge.ply",
                               "ply\nformat binary_little_endian 1.0\nelement vertex 3\n"
                               "property float x\nproperty float y\nproperty float z\n"
                               "element face 4000000000\nproperty list uchar int vertex_indices\n"
                               "end_header\n" + std::string(4096, '\0'));
  ImportOptions small;
  // One mebibyte, against 4 000 000 000 declared faces: even a single count byte for each would be
  // thousands of times more, while the file itself holds little over 4096 bytes.
  small.memoryLimit = 1 << 20;
  EXPECT_FALSE(ImportModel(huge, m, error, small));
  ExpectRefused(huge, error, "declared beyond the limit");
}

// The scene graph's transforms are applied: the corners of every face come out where
// assimp's own pre-transformation puts them.
TEST(ModelImport, NodeTransformsAssembleTheModel) {
  for (const char* name : {"Collada/teapots.DAE", "FBX/cubes_with_mirroring_and_pivot.fbx"}) {
    std::string path = kModels + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (assimp-testmodels)";
    SCOPED_TRACE(name);
    Model m;
    std::string error;
    ASSERT_TRUE(ImportModel(path, m, error)) << error;
    // The importer owns the scene it returns, so it has to stay alive for as long as s is read.
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(path, aiProcess_PreTransformVertices);
    ASSERT_NE(s, nullptr);
    // Corner coordinates are summed on both sides because a sum does not depend on the order of
    // meshes, faces or vertices, nor on how vertices are shared. A vertex used by three faces
    // counts three times in both.
    double want[3] = {0, 0, 0}, got[3] = {0, 0, 0}, scale = 0;
    std::size_t wantCorners = 0;
    for (unsigned i = 0; i < s->mNumMeshes; ++i) {
      const aiMesh* mesh = s->mMeshes[i];
      for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        // Faces with one or two indices are points and lines. They are left out because the other
        // sum runs over faceIndices, which holds the corners of faces.
        if (mesh->mFaces[f].mNumIndices < 3) continue;
        for (unsigned j = 0; j < mesh->mFaces[f].mNumIndices; ++j) {
          const aiVector3D& p = mesh->mVertices[mesh->mFaces[f].mIndices[j]];
          want[0] += p.x, want[1] += p.y, want[2] += p.z;
          // The largest |x| + |y| + |z| of a corner sets the size of the model, so that the
          // tolerance grows with it.
          scale = std::max(scale, double(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z)));
          ++wantCorners;
        }
      }
    }
    for (uint32_t v : m.faceIndices) {
      got[0] += m.positions[v].x, got[1] += m.positions[v].y, got[2] += m.positions[v].z;
    }
    // A dropped or repaired face would change the corners being summed, and the comparison below
    // would then say nothing about the transforms.
    ASSERT_EQ(m.report.dropped() + m.report.repairedFaces, 0u) << m.report.Describe();
    EXPECT_EQ(m.faceIndices.size(), wantCorners);
    // The mean corner is compared on each axis to within a thousandth of the scale: for a model
    // with a scale of 200 that allows a difference of 0.2.
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(got[c] / double(m.faceIndices.size()), want[c] / double(wantCorners), 1e-3 * scale)
          << "axis " << c;
  }
}

// One triangle placed twice by the scene graph (moved, and scaled), with a diffuse
// texture and a reflection map: the parts come out assembled and both pictures reach
// their layers.
TEST(ModelImport, InstancesAndReflectionMap) {
  TempDir dir;
  // Both pictures are cut from these 18 bytes with rows 9 bytes apart: the wood is 3 by 2 pixels
  // and uses all of them, the sky is 2 by 1 and uses the first 6. The different widths tell the
  // pictures apart at the end of the test.
  const uint8_t rgb[2 * 3 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9, 99, 99, 99, 199, 199, 199};
  std::string error;
  ASSERT_TRUE(w5host::WritePng(dir.Path("wood.png"), rgb, 3, 2, 9, &error)) << error;
  ASSERT_TRUE(w5host::WritePng(dir.Path("sky.png"), rgb, 2, 1, 9, &error)) << error;
  // Each texture is reached by a chain of names, from sampler to surface to image to file. The
  // geometry is written once and used by both nodes, so the two faces can come from nothing but
  // the scene graph.
  std::string path = dir.Write("refl.dae", R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Y_UP</up_axis></asset>
  <library_images>
    <image id="sky"><init_from>sky.png</init_from></image>
    <image id="wood"><init_from>wood.png</init_from></image>
  </library_images>
  <library_effects>
    <effect id="fx">
      <profile_COMMON>
        <newparam sid="skySurf"><surface type="2D"><init_from>sky</init_from></surface></newparam>
        <newparam sid="skySampler"><sampler2D><source>skySurf</source></sampler2D></newparam>
        <newparam sid="woodSurf"><surface type="2D"><init_from>wood</init_from></surface></newparam>
        <newparam sid="woodSampler"><sampler2D><source>woodSurf</source></sampler2D></newparam>
        <technique sid="common">
          <phong>
            <diffuse><texture texture="woodSampler" texcoord="UV0"/></diffuse>
            <specular><color>0.5 0.5 0.5 1</color></specular>
            <shininess><float>20</float></shininess>
            <reflective><texture texture="skySampler" texcoord="UV0"/></reflective>
          </phong>
        </technique>
      </profile_COMMON>
    </effect>
  </library_effects>
  <library_materials><material id="mat"><instance_effect url="#fx"/></material></library_materials>
  <library_geometries>
    <geometry id="tri">
      <mesh>
        <source id="pos"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
          <technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
        <vertices id="verts"><input semantic="POSITION" source="#pos"/></vertices>
        <triangles material="m" count="1"><input semantic="VERTEX" source="#verts" offset="0"/><p>0 1 2</p></triangles>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="a"><translate>5 0 0</translate><instance_geometry url="#tri"><bind_material><technique_common><instance_material symbol="m" target="#mat"/></technique_common></bind_material></instance_geometry></node>
      <node id="b"><scale>2 2 2</scale><instance_geometry url="#tri"><bind_material><technique_common><instance_material symbol="m" target="#mat"/></technique_common></bind_material></instance_geometry></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)");
  Model m;
  ASSERT_TRUE(ImportModel(path, m, error)) << error;
  ASSERT_EQ(m.faceCount(), 2u);
  // Node a moves the triangle by 5 along x; node b doubles it.
  std::vector<std::vector<float>> corners;
  // Each triangle is reduced to the sorted x + y of its corners. Node a has corners (5,0), (6,0)
  // and (5,1), giving 5, 6, 6; node b has (0,0), (2,0) and (0,2), giving 0, 2, 2.
  for (std::size_t f = 0; f < 2; ++f) {
    std::vector<float> xs;
    for (uint32_t j = 0; j < 3; ++j) xs.push_back(m.positions[m.face(f)[j]].x + m.positions[m.face(f)[j]].y);
    std::sort(xs.begin(), xs.end());
    corners.push_back(xs);
  }
  // Sorting the triangles as well makes the checks independent of the order in which the nodes
  // were visited.
  std::sort(corners.begin(), corners.end());
  EXPECT_EQ(corners[0], (std::vector<float>{0, 2, 2}));
  EXPECT_EQ(corners[1], (std::vector<float>{5, 6, 6}));
  // Two instances of one material must share a single entry and not bring a copy each.
  ASSERT_EQ(m.materials.size(), 1u);
  const w5host::ModelMaterial& mat = m.materials[0];
  EXPECT_EQ(mat.diffuseTexture.path, dir.Path("wood.png"));
  EXPECT_EQ(mat.reflectionTexture.path, dir.Path("sky.png"));
  EXPECT_EQ(Val(mat.shininess), 20.0f);
  std::vector<std::string> reports;
  // Problems met while loading the pictures go to this callback, so an empty list means that
  // neither picture gave cause for a report.
  w5host::HostMesh mesh(m, {}, w5host::ModelPictures([&](const std::string& r) { reports.push_back(r); }));
  EXPECT_TRUE(reports.empty());
  const MATERIAL3D& out = mesh.materials()[0];
  ASSERT_NE(out.layers[kLayerTexture].layerPicture, nullptr);
  ASSERT_NE(out.layers[kLayerReflection].layerPicture, nullptr);
  EXPECT_EQ(out.layers[kLayerTexture].layerPicture->bitmapInfo->biWidth, 3);
  EXPECT_EQ(out.layers[kLayerReflection].layerPicture->bitmapInfo->biWidth, 2);
}

// A mesh placed in a mirror (a node scaling one axis by -1) has its corners turned
// round by the placement: its faces must be reversed to keep facing out, or the
// back-face test would show the inside of the solid.
TEST(ModelImport, MirroredPlacementKeepsFacesOutward) {
  TempDir dir;
  // A tetrahedron whose faces all wind counter-clockwise seen from outside.
  const std::string path = dir.Write("mirror.dae", R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="tet">
      <mesh>
        <source id="pos"><float_array id="pa" count="12">0 0 0 1 0 0 0 1 0 0 0 1</float_array>
          <technique_common><accessor source="#pa" count="4" stride="3"><param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
        <vertices id="verts"><input semantic="POSITION" source="#pos"/></vertices>
        <triangles count="4"><input semantic="VERTEX" source="#verts" offset="0"/><p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="plain"><translate>5 0 0</translate><instance_geometry url="#tet"/></node>
      <node id="mirrored"><scale>-1 1 1</scale><instance_geometry url="#tet"/></node>
      <node id="turned"><scale>-1 -1 1</scale><instance_geometry url="#tet"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)");
  // The reversal has to hold on both routes, with the file read in a child process and in this
  // one.
  for (bool isolate : {true, false}) {
    SCOPED_TRACE(isolate ? "read in a child" : "read here");
    ImportOptions options;
    options.isolate = isolate;
    Model m;
    std::string error;
    ASSERT_TRUE(ImportModel(path, m, error, options)) << error;
    ASSERT_EQ(m.faceCount(), 12u);
    // Whether a scale mirrors depends on the sign of its determinant: -1 1 1 gives -1 and turns
    // the corners round, while -1 -1 1 gives +1 and is a half turn about z. Reversing on any
    // negative factor would spoil the third placement.
    const char* placements[] = {"plain", "mirrored", "turned (two axes: no mirror)"};
    // Relies on the faces coming in the order of the nodes, four to each: 0 to 3 plain, 4 to 7
    // mirrored, 8 to 11 turned.
    for (std::size_t part = 0; part < 3; ++part) {
      SCOPED_TRACE(placements[part]);
      // Each of the four vertices belongs to three faces, so the mean of the 12 corners is the
      // centre of the solid, a point inside it: (5.25, 0.25, 0.25) for the plain one.
      double centre[3] = {0, 0, 0};
      for (std::size_t f = part * 4; f < part * 4 + 4; ++f)
        for (uint32_t j = 0; j < 3; ++j) {
          const POINT3D& p = m.positions[m.face(f)[j]];
          centre[0] += p.x / 12.0, centre[1] += p.y / 12.0, centre[2] += p.z / 12.0;
        }
      // Here the centre lies at x = -0.25. Without this check an import that ignored the scale
      // would pass, because its faces would point outward too.
      if (part == 1) {
        EXPECT_LT(centre[0], 0.0);  // the mirror is in place
      }
      for (std::size_t f = part * 4; f < part * 4 + 4; ++f) {
        ASSERT_EQ(m.faceSize(f), 3u);
        const POINT3D& a = m.positions[m.face(f)[0]];
        const POINT3D& b = m.positions[m.face(f)[1]];
        const POINT3D& c = m.positions[m.face(f)[2]];
        const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        const double v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        // The cross product of two edges, which points to the side from which the corners run
        // counter-clockwise.
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        const double out[3] = {(a.x + b.x + c.x) / 3 - centre[0], (a.y + b.y + c.y) / 3 - centre[1],
                               (a.z + b.z + c.z) / 3 - centre[2]};
        // For the plain face 0 2 1 the normal is (0, 0, -1) and the way out from the centre has z
        // = -0.25, so the product is 0.25. Mirrored but not reversed, the same face would give
        // -0.25.
        EXPECT_GT(n[0] * out[0] + n[1] * out[1] + n[2] * out[2], 0.0) << "face " << f << " faces in";
      }
    }
  }
}

TEST(ModelImport, LinesPointsAndColours) {
  TempDir dir;
  // The same model takes all three imports, so each must replace what the last one left: the lines
  // may not linger when the points are read.
  Model m;
  std::string error;
  // Segments that continue each other make one polyline; a break starts another.
  ASSERT_TRUE(ImportModel(dir.Write("lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 5 5 5\n"
                                                 "l 1 2 3\nl 4 1\n"),
                          m, error))
      << error;
  ASSERT_EQ(m.lineCount(), 2u);
  // A polyline runs from its own start to the next one, so lineStart has one entry more than there
  // are lines. Here it reads 0, 3, 5 for lines of three and two points.
  EXPECT_EQ(m.lineStart[1] - m.lineStart[0], 3u);
  EXPECT_EQ(m.lineStart[2] - m.lineStart[1], 2u);
  EXPECT_EQ(m.faceCount(), 0u);
  // A cloud of points is a model of vertices alone.
  ASSERT_TRUE(ImportModel(dir.Write("points.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\np 1 2 3\n"), m,
                          error))
      << error;
  EXPECT_EQ(m.positions.size(), 3u);
  EXPECT_EQ(m.faceCount(), 0u);
  // Vertex colours come with the vertices, clamped to 0..1.
  ASSERT_TRUE(ImportModel(dir.Write("colours.ply",
                                    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                    "property float y\nproperty float z\nproperty uchar red\n"
                                    "property uchar green\nproperty uchar blue\nelement face 1\n"
                                    "property list uchar int vertex_indices\nend_header\n"
                                    "0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n3 0 1 2\n"),
                          m, error))
      << error;
  ASSERT_EQ(m.colors.size(), 3u);
  // The import may renumber vertices, so the expected colour is worked out from the position: red
  // at the origin, green at x = 1, blue at y = 1. A byte of 255 must come out as exactly 1.
  for (std::size_t i = 0; i < 3; ++i) {
    const POINT3D& c = m.colors[m.faceIndices[i]];
    const POINT3D& p = m.positions[m.faceIndices[i]];
    EXPECT_EQ(Val(c.x), p.x == 0 && p.y == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(Val(c.y), p.x == 1 ? 1.0f : 0.0f);
    EXPECT_EQ(Val(c.z), p.y == 1 ? 1.0f : 0.0f);
  }
}

// A file read in a child process comes back as the same model it makes when read
// here; a child still reading after the time limit is stopped and the file refused.
TEST(ModelImport, ReadInAChildProcess) {
  for (const char* name : {"OBJ/spider.obj", "glTF2/BoxTextured-glTF/BoxTextured.gltf",
                           "FBX/embedded_ascii/box.FBX"}) {
    std::string path = kModels + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (assimp-testmodels)";
    SCOPED_TRACE(name);
    // Apart keeps its default options, so the comparison also covers what a caller gets without
    // choosing.
    ImportOptions here, apart;
    here.isolate = false;
    Model a, b;
    std::string error;
    ASSERT_TRUE(ImportModel(path, a, error, here)) << error;
    ASSERT_TRUE(ImportModel(path, b, error, apart)) << error;
    // Compares bytes and not values, so even 0 and -0 count as different: the model must cross the
    // process boundary bit for bit. The test for empty comes first because the data pointer of an
    // empty vector may be null.
    auto same = [](const auto& x, const auto& y) {
      return x.size() == y.size() &&
             (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
    };
    EXPECT_TRUE(same(a.positions, b.positions));
    EXPECT_TRUE(same(a.normals, b.normals));
    EXPECT_TRUE(same(a.colors, b.colors));
    // Has to stop the test on a mismatch, since the loop indexes both models by the size of the
    // first. The same goes for the materials below.
    ASSERT_EQ(a.uvs.size(), b.uvs.size());
    for (std::size_t c = 0; c < a.uvs.size(); ++c) {
      EXPECT_TRUE(same(a.uvs[c], b.uvs[c]));
      EXPECT_TRUE(same(a.uvPresent[c], b.uvPresent[c]));
    }
    EXPECT_TRUE(same(a.faceStart, b.faceStart) && same(a.faceIndices, b.faceIndices) &&
                same(a.faceMaterial, b.faceMaterial));
    EXPECT_TRUE(same(a.lineStart, b.lineStart) && same(a.lineIndices, b.lineIndices));
    ASSERT_EQ(a.materials.size(), b.materials.size());
    for (std::size_t i = 0; i < a.materials.size(); ++i) {
      const auto &x = a.materials[i], &y = b.materials[i];
      EXPECT_EQ(x.name, y.name);
      EXPECT_EQ(std::memcmp(&x.diffuse, &y.diffuse, sizeof x.diffuse), 0);
      EXPECT_EQ(Val(x.shininess), Val(y.shininess));
      EXPECT_EQ(x.twoSided, y.twoSided);
      EXPECT_EQ(x.diffuseTexture.path, y.diffuseTexture.path);
      EXPECT_EQ(x.diffuseTexture.embedded, y.diffuseTexture.embedded);
      EXPECT_TRUE(same(x.diffuseTexture.bytes, y.diffuseTexture.bytes));
      EXPECT_EQ(x.diffuseTexture.uvChannel, y.diffuseTexture.uvChannel);
    }
    // The report must travel back with the model, or flaws found in the child would be lost to the
    // caller.
    EXPECT_EQ(a.report.Describe(), b.report.Describe());
    EXPECT_EQ(a.path, b.path);
  }
  // No child reads the bunny's 70 000 triangles in a millisecond.
  const char* bunny = "/usr/share/glmark2/models/bunny.obj";
  if (!std::filesystem::exists(bunny)) GTEST_SKIP() << bunny << " is absent (glmark2-data)";
  ImportOptions hurried;
  // The limit is in seconds, and the error is expected to quote it as written here.
  hurried.timeLimit = 0.001;
  Model m;
  std::string error;
  EXPECT_FALSE(ImportModel(bunny, m, error, hurried));
  ExpectRefused(bunny, error, "time limit");
  EXPECT_NE(error.find("did not finish within 0.001 seconds"), std::string::npos) << error;
}

// assimp's ASE reader crashes on a face whose keyword is damaged by one character:
// the crash happens in the reading child, and the file is refused. (In this process
// nothing happens at all; a reader that one day copes may load the file instead.)
TEST(ModelImport, ReaderCrashRefusesTheFile) {
  std::string source = kModels + "ASE/ThreeCubesGreen.ASE";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " is absent (assimp-testmodels)";
  std::ifstream in(source, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The exact spacing matters, as the search is for the literal text of one face line. If the
  // sample were laid out differently, the assertion stops the test before an undamaged file is
  // tried.
  std::size_t at = text.find("*MESH_FACE    3:");
  ASSERT_NE(at, std::string::npos);
  text[at + 8] = '[';  // *MESH_FA[E
  TempDir dir;
  std::string path = dir.Write("damaged.ase", text);
  Model m;
  std::string error;
  // Both outcomes pass. What must hold is that this process survives and ends up with a usable
  // model or a proper refusal.
  if (ImportModel(path, m, error)) {
    w5host::HostMesh mesh(m);
    CheckRecords(mesh, "damaged.ase");
  } else {
    ExpectRefused(path, error, "damaged.ase");
  }
  // Puts the outcome in the test's XML report, as a pass alone does not show which of the two
  // happened.
  RecordProperty("outcome", error.empty() ? "loaded" : error);
}

TEST(ModelImport, FromMemory) {
  const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
  Model m;
  std::string error;
  for (bool isolate : {true, false}) {
    ImportOptions options;
    options.isolate = isolate;
    // Without a file there is no extension or path to go by: the third argument gives the format,
    // and the name after it stands where the path would in an error, as the refusals below show.
    ASSERT_TRUE(w5host::ImportModelFromMemory(obj.data(), obj.size(), "obj", "quad", m, error, options))
        << error;
    EXPECT_EQ(m.faceCount(), 1u);
    // The quad stays one face of four corners; the import does not split it into triangles.
    EXPECT_EQ(m.faceSize(0), 4u);
  }
  const std::string junk = "\x01\x02 this is no model";
  EXPECT_FALSE(w5host::ImportModelFromMemory(junk.data(), junk.size(), "zzz", "junk", m, error));
  ExpectRefused("junk", error, "junk");
  // No data at all must be refused with a reason like any other bad input, without reading through
  // the null pointer.
  EXPECT_FALSE(w5host::ImportModelFromMemory(nullptr, 0, "obj", "nothing", m, error));
  ExpectRefused("nothing", error, "nothing");
}

TEST(ModelImport, LongPolylinesAreSplit) {
  // 70 000 chained segments: a line record holds at most 65 535 points, so the
  // polyline continues in a second record from the point where the first ends.
  std::string obj;
  // 70 001 points make 70 000 segments, enough to need a second record and too few for a third.
  const int n = 70001;
  for (int i = 0; i < n; ++i) obj += "v " + std::to_string(i) + " 0 0\n";
  obj += "l";
  // OBJ counts vertices from 1, so the indices run from 1 to n while the loop that writes the
  // vertices runs from 0.
  for (int i = 1; i <= n; ++i) obj += " " + std::to_string(i);
  obj += "\n";
  Model m;
  std::string error;
  ASSERT_TRUE(w5host::ImportModelFromMemory(obj.data(), obj.size(), "obj", "long", m, error)) << error;
  ASSERT_EQ(m.lineCount(), 2u);
  EXPECT_EQ(m.lineStart[1] - m.lineStart[0], 65535u);
  // The second record holds 70001 - 65535 + 1 = 4467 points. The extra one is the joint, stored in
  // both records so that no segment is missing between them.
  EXPECT_EQ(m.lineStart[2] - m.lineStart[1], uint32_t(n - 65535 + 1));
  EXPECT_EQ(m.lineIndices[m.lineStart[1]], m.lineIndices[m.lineStart[1] - 1]);
  EXPECT_EQ(m.report.splitLines, 1u);
  w5host::HostMesh mesh(m);
  // 65 535 is the largest value 16 unsigned bits can hold, so the length must come through the
  // mesh without wrapping or losing its sign.
  EXPECT_EQ(mesh.lineLengths[0], 65535);
}

TEST(ModelImport, MaterialsAndTextures) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path("maps"));
  // The contents are no picture, and the import still has to succeed: it finds the texture's path
  // and leaves decoding to a later step.
  dir.Write("maps/Wood.PNG", "not read here");
  dir.Write("box.mtl",
            "newmtl wood\nKd 0.5 0.25 1\nKs 0.2 0.2 0.2\nNs 32\nd 0.75\nmap_Kd maps\\wood.png\n"
            "newmtl plain\nKd 1 1 1\n");
  // Both faces use the same three positions, but the plain one names no texture coordinates, which
  // gives a model with coordinates on part of its faces.
  std::string path = dir.Write("box.obj",
                               "mtllib box.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                               "usemtl plain\nf 1 2 3\nusemtl wood\nf 1/1 2/2 3/3\n");
  Model m;
  std::string error;
  ASSERT_TRUE(ImportModel(path, m, error)) << error;
  // Looked up by name, because neither the order nor the number of materials in the model is taken
  // for granted.
  const w5host::ModelMaterial* wood = nullptr;
  for (const auto& mat : m.materials)
    if (mat.name == "wood") wood = &mat;
  ASSERT_NE(wood, nullptr);
  EXPECT_FLOAT_EQ(Val(wood->diffuse.y), 0.25f);
  EXPECT_FLOAT_EQ(wood->shininess, 32.0f);
  EXPECT_FLOAT_EQ(wood->opacity, 0.75f);
  // A name written with backslashes and another case is found beside the model.
  EXPECT_EQ(wood->diffuseTexture.path, dir.Path("maps/Wood.PNG"));
  ASSERT_EQ(m.uvs.size(), 1u);
  // The face of the plain material had no coordinates.
  int withUv = 0;
  // The flags are kept for each face and not for each corner: of the two faces one has
  // coordinates, so the sum is 1, where corners would give 3.
  for (uint8_t p : m.uvPresent[0]) withUv += p;
  EXPECT_EQ(withUv, 1);
}

TEST(ModelImport, EmbeddedTexture) {
  std::string path = kModels + "FBX/embedded_ascii/box.FBX";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent (assimp-testmodels)";
  Model m;
  std::string error;
  ASSERT_TRUE(ImportModel(path, m, error)) << error;
  // The checked access throws if the model has no materials, which fails the test where plain
  // indexing would read past the end.
  const w5host::TextureRef& t = m.materials.at(0).diffuseTexture;
  ASSERT_TRUE(t.embedded);
  // An embedded texture carries its own bytes, so there must be no path that could send a loader
  // to the disk.
  EXPECT_TRUE(t.path.empty());
  ASSERT_GT(t.bytes.size(), 8u);
  // A width of zero marks bytes that are still an encoded image file. With any other width there
  // is no signature to look for, and the test ends with the checks above.
  if (t.width == 0) {
    // A compressed image: its bytes begin with a known signature.
    bool png = t.bytes[0] == 0x89 && t.bytes[1] == 'P';
    bool jpeg = t.bytes[0] == 0xFF && t.bytes[1] == 0xD8;
    EXPECT_TRUE(png || jpeg) << t.formatHint;
  }
}

}  // namespace

namespace {

// What the model library says while reading reaches the import's sink, in the
// child or without one, and nothing of it the process's own standard output or
// error.
TEST(ModelImport, LibraryMessagesGoToTheSinkNotTheTerminal) {
  TempDir dir;
  const std::string noMaterials = dir.Path("no-materials.obj");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the import opens it. The material library it names does not exist, which is what
  // provokes the warning.
  std::ofstream(noMaterials) << "mtllib absent.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const std::string camera = kModels + "OpenGEX/empty_camera.ogex";
  // The sample file comes last because its absence skips the rest of the test; the two cases
  // before it need nothing but the temporary file.
  const struct Case {
    const char* what;
    std::string path;
    bool isolate;
    const char* said;  // part of a line the sink must get
  } cases[] = {
      {"a logged warning, in the child", noMaterials, true, "absent.mtl"},
      {"a logged warning, without a child", noMaterials, false, "absent.mtl"},
      {"printed straight to standard error, in the child", camera, true,
       "nullptr returned by creating DDLNode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!std::filesystem::exists(c.path)) GTEST_SKIP() << c.path << " is absent (assimp-testmodels)";
    std::vector<std::string> lines;
    ImportOptions options;
    options.isolate = c.isolate;
    options.libraryMessage = [&](const std::string& line) { lines.push_back(line); };
    Model model;
    std::string error;
    // The capture redirects the file descriptors themselves, which a child process inherits, so
    // output from the child would be caught as well.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The result is ignored on purpose: the messages must arrive whether the file loads or is
    // refused.
    ImportModel(c.path, model, error, options);
    // Both captures end before the first check, or the test's own failure messages would be
    // swallowed with the rest.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    bool found = false;
    for (const std::string& line : lines) {
      // One matching line is enough, since the library may say other things too, but every line
      // must be non-empty and free of line breaks, so the output has to be cut into lines before
      // it reaches the sink.
      found = found || line.find(c.said) != std::string::npos;
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
      EXPECT_FALSE(line.empty());
    }
    EXPECT_TRUE(found) << lines.size() << " lines, none saying " << c.said;
  }
}

}  // namespace

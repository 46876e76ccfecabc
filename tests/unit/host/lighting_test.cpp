// Lit colours against the lighting formula written out plainly in double precision.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lighting.h"
#include "mesh_fixtures.h"

namespace {

using namespace fixtures;
using w5host::LightFrame;
using w5host::LightRig;
using w5host::SurfaceColor;

glm::dvec3 D(const POINT3D& p) { return {p.x, p.y, p.z}; }

// One side: n the side's unit normal, v the unit direction to the viewer.
glm::ivec3 Plain(const SurfaceColor& m, glm::dvec3 n, glm::dvec3 v, const LightRig& rig) {
  // The rig's key direction is taken as pointing towards the light and need not be of unit length.
  glm::dvec3 l = glm::normalize(D(rig.keyDirection));
  glm::dvec3 h = glm::normalize(l + v);
  // Here a is the cosine between normal and light, and x the cosine that is raised to the
  // shininess. A side turned from the light gets no highlight even if x is positive. Shininess 0
  // means none either, where the power alone would give 1 and add the whole specular colour.
  auto spec = [&](double a, double x) {
    return a > 0 && x > 0 && m.shininess > 0 ? std::pow(x, double(m.shininess)) : 0.0;
  };
  double nv = glm::dot(n, v), nl = glm::dot(n, l);
  // The headlight shines from the viewer, so its light direction and its half vector are both v,
  // and nv serves for its diffuse part and its highlight. The key light needs nl for the one and
  // the normal against h for the other.
  glm::dvec3 c = D(m.emissive) + D(m.ambient) * D(rig.ambient) +
                 D(rig.headlight) * (D(m.diffuse) * std::max(0.0, nv) + D(m.specular) * spec(nv, nv)) +
                 D(rig.key) * (D(m.diffuse) * std::max(0.0, nl) + D(m.specular) * spec(nl, glm::dot(n, h)));
  glm::ivec3 out;
  // Clamping comes before the conversion, so a sum above one stays at 255. Adding 0.5 rounds to
  // the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
  for (int i = 0; i < 3; ++i) out[i] = int(std::clamp(c[i], 0.0, 1.0) * 255 + 0.5);
  return out;
}

// One step of difference per channel is allowed, since single and double precision can fall on
// either side of a rounding border.
void ExpectNear(const RGB3& got, glm::ivec3 want, const char* what) {
  EXPECT_NEAR(got.r, want.r, 1) << what;
  EXPECT_NEAR(got.g, want.g, 1) << what;
  EXPECT_NEAR(got.b, want.b, 1) << what;
}

TEST(Lighting, ShadeMatchesThePlainFormula) {
  const SurfaceColor dull{{0.2f, 0.2f, 0.2f}, {0.8f, 0.4f, 0.2f}, {0, 0, 0}, {0, 0, 0}, 0};
  const SurfaceColor shiny{{0, 0, 0}, {0.3f, 0.6f, 0.9f}, {0.9f, 0.9f, 0.9f}, {0, 0, 0}, 24};
  const SurfaceColor glowing{{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, {0.3f, 0.0f, 0.6f}, 0};
  const SurfaceColor bright{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, 4};
  struct Case {
    const char* what;
    SurfaceColor m;
    glm::dvec3 n, v;
  };
  // The normals meant for the key light are halfway between it and the viewer, so they equal the
  // half vector and the highlight is at its peak. They are built from a default LightRig, so the
  // rig used below must keep its default direction.
  const Case cases[] = {
      {"facing the viewer", dull, {0, 0, -1}, {0, 0, -1}},
      {"facing away: lit as if it faced the viewer", dull, {0, 0, 1}, {0, 0, -1}},
      {"facing away, towards the key light", shiny,
       -glm::normalize(glm::normalize(D(LightRig{}.keyDirection)) + glm::dvec3(0, 0, -1)), {0, 0, -1}},
      {"grazing", dull, {1, 0, 0}, {0, 0, -1}},
      {"towards the key light", shiny,
       glm::normalize(glm::normalize(D(LightRig{}.keyDirection)) + glm::dvec3(0, 0, -1)), {0, 0, -1}},
      {"oblique highlight", shiny, glm::normalize(glm::dvec3(0.3, -0.2, -1)), {0, 0, -1}},
      {"emissive", glowing, {0, 1, 0}, {0, 0, -1}},
      {"saturated", bright, {0, 0, -1}, {0, 0, -1}},
      {"viewer off axis", shiny, {0, 0, -1}, glm::normalize(glm::dvec3(0.5, 0.1, -1))},
  };
  LightRig rig;
  LightFrame frame(rig);
  for (const Case& c : cases) {
    float n[3] = {float(c.n.x), float(c.n.y), float(c.n.z)};
    float v[3] = {float(c.v.x), float(c.v.y), float(c.v.z)};
    RGB3 front, back;
    frame.Shade(c.m, n, v, front, back);
    // Either side is lit with the normal turned towards the viewer.
    const glm::dvec3 toward = glm::dot(c.n, c.v) < 0 ? -c.n : c.n;
    // Both outputs are held to the same value: turning the normal over must change neither the
    // front colour nor the back one.
    ExpectNear(front, Plain(c.m, toward, c.v, rig), c.what);
    ExpectNear(back, Plain(c.m, toward, c.v, rig), c.what);
  }
}

TEST(Lighting, WholePowers) {
  // Power 0 is among the exponents, and with x = 0 it must give 1, as std::pow does.
  for (unsigned n : {0u, 1u, 2u, 3u, 17u, 96u, 1024u})
    for (float x : {0.0f, 0.5f, 0.93f, 0.999f, 1.0f})
      EXPECT_NEAR(w5host::PowWhole(x, n), std::pow(double(x), double(n)), 1e-5) << x << "^" << n;
  // Zero and NaN both mean no highlight, and large values stop at 1024, the greatest exponent
  // tried above.
  EXPECT_EQ(w5host::HighlightExponent(0.0f), 0.0f);
  EXPECT_EQ(w5host::HighlightExponent(std::nanf("")), 0.0f);
  EXPECT_EQ(w5host::HighlightExponent(96.078431f), 96.0f);
  EXPECT_EQ(w5host::HighlightExponent(1e9f), 1024.0f);
}

TEST(Lighting, FractionalShininessRoundsToTheNearestExponent) {
  const struct {
    float shininess, exponent;
  } cases[] = {
      {0.49f, 0.0f},     {0.51f, 1.0f},     {2.49f, 2.0f},       {2.5f, 3.0f},
      {2.51f, 3.0f},     {95.5f, 96.0f},    {1023.49f, 1023.0f}, {1023.5f, 1024.0f},
  };
  // A half goes up and not to the even neighbour: 2.5 gives 3. Below one half the exponent becomes
  // 0, which by the formula above turns the highlight off.
  for (const auto& c : cases)
    EXPECT_EQ(w5host::HighlightExponent(c.shininess), c.exponent) << c.shininess;
}

TEST(Lighting, ByteRounding) {
  // NaN must come out as 0, because converting it to an integer is undefined. In range, 0.5 * 255
  // = 127.5 rounds up to 128.
  EXPECT_EQ(w5host::LightByte(-0.5f), 0);
  EXPECT_EQ(w5host::LightByte(std::nanf("")), 0);
  EXPECT_EQ(w5host::LightByte(0.5f), 128);
  EXPECT_EQ(w5host::LightByte(1.0f), 255);
  EXPECT_EQ(w5host::LightByte(7.0f), 255);
}

// A mesh lit under a rotation, a non-uniform scale and a translation: the normals
// must be carried by the inverse transpose, the viewer taken at the camera's origin,
// the material's colours and the vertex colours multiplied in.
TEST(Lighting, MeshUnderAnAffineMatrix) {
  Model model = MakeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}});
  // These normals do not follow from the faces, so a corner lit with its face's normal would show
  // a different colour.
  model.normals = {{0.0f, 0.0f, -1.0f}, {0.6f, 0.0f, -0.8f}, {0.0f, 0.6f, -0.8f}, {0.0f, -0.8f, 0.6f}};
  model.colors = {{1, 1, 1}, {1, 0.5f, 0.5f}, {0.5f, 1, 0.5f}, {0.2f, 0.4f, 1}};
  model.materials[0].diffuse = {0.9f, 0.8f, 0.7f};
  model.materials[0].specular = {0.5f, 0.5f, 0.5f};
  model.materials[0].shininess = 16;
  HostMesh mesh(model);
  // The lights are set before Light(), which works out the colours from them; the expected values
  // read the same rig from the mesh.
  mesh.lights.keyDirection = {0.3f, -0.5f, -0.8f};

  // Row-vector matrix of the driver: p' = p * M. glm is column-vector: p' = G * p,
  // with G the transpose.
  glm::dmat4 g = glm::translate(glm::dmat4(1), glm::dvec3(0.3, -0.2, 4.0)) *
                 glm::rotate(glm::dmat4(1), 0.6, glm::dvec3(0.2, 1, 0.1)) *
                 glm::scale(glm::dmat4(1), glm::dvec3(2.0, 0.5, 1.0));
  MATRIX3D mx;
  // Column r of G becomes row r of the driver's matrix, so the translation (0.3, -0.2, 4.0) lands
  // in m[12] to m[14].
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) mx.m[4 * r + c] = g[r][c];  // glm is column-major: g[col][row]
  mesh.Light(mx);

  // Only the upper 3x3 part counts, as a translation does not turn a normal. Under the scale (2,
  // 0.5, 1) alone, the normal (1, 1, 0) becomes (0.5, 2, 0), still at right angles to the edge (1,
  // -1, 0), which becomes (2, -0.5, 0).
  glm::dmat3 normalMatrix = glm::inverseTranspose(glm::dmat3(g));
  SurfaceColor base{{0.9f, 0.8f, 0.7f}, {0.9f, 0.8f, 0.7f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 16};
  for (uint32_t t = 0; t < mesh.triangleCount(); ++t) {
    const TRIANGLE3D& tri = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) {
      // Colours are stored by corner while positions, normals and vertex colours belong to the
      // model's vertices, so the expected value is looked up by v and the result by tri.corner[k].
      uint32_t v = VertexOf(mesh, t, k);
      glm::dvec3 p = glm::dvec3(g * glm::dvec4(D(model.positions[v]), 1.0));
      glm::dvec3 n = glm::normalize(normalMatrix * D(model.normals[v]));
      glm::dvec3 view = glm::normalize(-p);
      SurfaceColor m = base;
      const POINT3D& vc = model.colors[v];
      m.diffuse = {base.diffuse.x * vc.x, base.diffuse.y * vc.y, base.diffuse.z * vc.z};
      m.ambient = m.diffuse;
      // The expected normal is turned towards the viewer first, because Plain lights just the side
      // it is given.
      if (glm::dot(n, view) < 0) n = -n;
      ExpectNear(mesh.cornerColors[tri.corner[k]].color, Plain(m, n, view, mesh.lights), "corner");
      ExpectNear(mesh.cornerBackColors[tri.corner[k]].color, Plain(m, n, view, mesh.lights),
                 "corner back");
    }
    // The triangle: its face's normal at its centroid, with the mean vertex colour.
    const uint32_t* fv = mesh.faceVertices[tri.face];
    // Both faces are triangles, so the first three vertices are the whole face and their mean is
    // its centroid.
    glm::dvec3 a = D(model.positions[fv[0]]), b = D(model.positions[fv[1]]), c = D(model.positions[fv[2]]);
    glm::dvec3 n = glm::normalize(normalMatrix * glm::cross(b - a, c - a));
    glm::dvec3 p = glm::dvec3(g * glm::dvec4((a + b + c) / 3.0, 1.0));
    // For the first face the red mean is (1 + 0.5 + 1) / 3 = 0.833, which makes the diffuse red
    // 0.9 * 0.833 = 0.75.
    glm::dvec3 mean = (D(model.colors[fv[0]]) + D(model.colors[fv[1]]) + D(model.colors[fv[2]])) / 3.0;
    SurfaceColor m = base;
    m.diffuse = {float(base.diffuse.x * mean.x), float(base.diffuse.y * mean.y), float(base.diffuse.z * mean.z)};
    m.ambient = m.diffuse;
    // The direction to the viewer is not normalized here since only the sign of the product
    // matters. The winding of the face does not matter either, as the normal is turned if need be.
    if (glm::dot(n, -p) < 0) n = -n;
    ExpectNear(mesh.triangleColors[t].color, Plain(m, n, glm::normalize(-p), mesh.lights), "triangle");
    ExpectNear(mesh.triangleBackColors[t].color, Plain(m, n, glm::normalize(-p), mesh.lights),
               "triangle back");
  }
}

// Light() forms four points' geometry at once; every corner and every face must get
// exactly the bytes of the plain point-by-point path, whatever the mesh's size (the
// last group of four is partly empty), its normals (the file's or smoothed), its
// colours and its materials, in either projection.
TEST(Lighting, BatchedEqualsPointByPoint) {
  // Five vertices fill one group of four and leave one for the next. The quad makes two triangles
  // that share a face, so there are fewer faces than triangles.
  std::vector<std::pair<std::string, Model>> models;
  Model flat = MakeModel({{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5f}, {0, 1, 0}, {2, 0, 0}},
                         {{0, 1, 2, 3}, {1, 4, 2}});
  flat.materials[0].specular = {0.7f, 0.7f, 0.7f};
  flat.materials[0].shininess = 12;
  models.emplace_back("five vertices", flat);
  Model coloured = flat;
  coloured.colors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0.5f, 0.5f, 0.5f}};
  // One normal points away from the others and one is zero, so both paths must also agree on a
  // normal that has no direction.
  coloured.normals = {{0, 0, -1}, {0, 0, 1}, {0, 0, 0}, {0.6f, 0, -0.8f}, {0, 1, 0}};
  models.emplace_back("colours and file normals", coloured);
  for (const char* name : {"OBJ/spider.obj", "3DS/fels.3ds"}) {
    std::string path = std::string("/usr/share/assimp/models/") + name;
    Model m;
    std::string error;
    // Models that cannot be imported are left out, and the two built above are checked in any
    // case.
    if (w5host::ImportModel(path, m, error)) models.emplace_back(name, std::move(m));
  }
  glm::dmat4 g = glm::translate(glm::dmat4(1), glm::dvec3(0.5, -1, 9)) *
                 glm::rotate(glm::dmat4(1), 1.1, glm::dvec3(0.3, 1, -0.2)) *
                 glm::scale(glm::dmat4(1), glm::dvec3(0.3, 0.8, 1.7));
  MATRIX3D mx;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) mx.m[4 * r + c] = g[r][c];
  for (auto& [name, model] : models) {
    for (bool perspective : {true, false}) {
      SCOPED_TRACE(name + (perspective ? ", perspective" : ", orthographic"));
      // A new mesh for each projection keeps the colours of the previous one from passing as
      // results.
      HostMesh mesh(model);
      mesh.lights.perspective = perspective;
      mesh.Light(mx);
      // Differences are counted and checked once, so a broken mesh gives one failure and not one
      // per corner. The bytes are compared without tolerance, unlike the checks against the plain
      // formula.
      int wrong = 0;
      for (uint32_t c = 0; c < mesh.cornerCount; ++c) {
        RGB3 f, b;
        mesh.LightCorner(mx, c, f, b);
        wrong += std::memcmp(&f, &mesh.cornerColors[c].color, 3) != 0;
        wrong += std::memcmp(&b, &mesh.cornerBackColors[c].color, 3) != 0;
      }
      for (uint32_t t = 0; t < mesh.triangleCount(); ++t) {
        RGB3 f, b;
        mesh.LightFace(mx, Val(mesh.triangles[t].face), f, b);
        wrong += std::memcmp(&f, &mesh.triangleColors[t].color, 3) != 0;
        wrong += std::memcmp(&b, &mesh.triangleBackColors[t].color, 3) != 0;
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(Lighting, OrthographicViewerIsDistant) {
  // Seen along +z from afar, corners with equal normals at different places get
  // equal colours even with a sharp highlight; seen from close by, the corner on the
  // line of sight is the brightest.
  Model model = MakeModel({{0, 0, 5}, {0, 3, 5}, {3, 0, 5}}, {{0, 1, 2}});
  model.materials[0].specular = {1, 1, 1};
  model.materials[0].shininess = 64;
  HostMesh mesh(model);
  mesh.lights.perspective = false;
  mesh.Light(Translation(0, 0, 0));
  // This is a reference into the mesh's own colours, so it is compared before the second Light()
  // works them out again.
  const RGB3& c0 = mesh.cornerColors[0].color;
  for (uint32_t c = 1; c < 3; ++c) {
    EXPECT_EQ(mesh.cornerColors[c].color.r, c0.r);
    EXPECT_EQ(mesh.cornerColors[c].color.b, c0.b);
  }
  mesh.lights.perspective = true;
  mesh.Light(Translation(0, 0, 0));
  // Corner 0 is straight ahead at (0, 0, 5). The others are 3 to the side, where the cosine
  // between normal and viewer is 5 / sqrt(34) = 0.857; its 64th power is below 0.0001, so the
  // headlight's highlight is gone there.
  for (uint32_t c = 1; c < 3; ++c)
    EXPECT_GT(mesh.cornerColors[0].color.r, mesh.cornerColors[c].color.r) << c;
}

}  // namespace

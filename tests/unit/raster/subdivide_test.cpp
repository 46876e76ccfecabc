// Perspective subdivision: which edges are too long, how a triangle is cut, in
// which order the pieces come, where the midpoints land, and where it stops.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/IZB.h"
#include "frame.h"
#include "raster/subdivide.h"
#include "raster/textured.h"
#include "test_camera.h"
#include "texture_fixture.h"

namespace {

constexpr int32_t kPx = 256;

RVertex At(int32_t x, int32_t y) {
  RVertex v{};
  v.x = x;
  v.y = y;
  return v;
}

TEST(SubdivisionTest, SquaresDistancesInPixels) {
  EXPECT_EQ(SQ(256), 1.0f);
  EXPECT_EQ(SQ(-12288), 2304.0f);
  EXPECT_EQ(SQ(128), 0.25f);
}

TEST(SubdivisionTest, MarksEdgesLongerThan48Pixels) {
  struct Case {
    const char* rule;
    int32_t dx, dy;  // the one long edge, from A to B; C sits 24 px from both
    bool split;
  } cases[] = {
      {"48 px exactly stays", 48 * kPx, 0, false},
      {"one unit more splits", 48 * kPx + 1, 0, true},
      {"48.01 px splits", 12291, 0, true},
      {"48 px leftwards stays", -48 * kPx, 0, false},
      {"vertical 48.01 px splits", 0, 12291, true},
      {"diagonal 47.996 px stays", 8688, 8688, false},
      {"diagonal 48.012 px splits", 8691, 8691, true},
  };
  for (const Case& c : cases) {
    RVertex a = At(1000 * kPx, 1000 * kPx);
    RVertex b = At(a.x + c.dx, a.y + c.dy);
    // C halfway along AB, one pixel aside: both of its edges are about 24 px.
    RVertex m = At(a.x + c.dx / 2 + (c.dy != 0 ? kPx : 0), a.y + c.dy / 2 + (c.dy == 0 ? kPx : 0));
    // The long edge as edge 0, 1 and 2 in turn.
    RVertex* orders[3][3] = {{&a, &b, &m}, {&m, &a, &b}, {&b, &m, &a}};
    for (int edge = 0; edge < 3; ++edge) {
      EXPECT_EQ(NeedSubDiv(orders[edge], 0), c.split ? 1 << edge : 0)
          << c.rule << ", as edge " << edge;
    }
  }
}

TEST(SubdivisionTest, StopsAboveDepthSix) {
  RVertex a = At(0, 0), b = At(100000 * kPx, 0), c = At(0, 100000 * kPx);
  RVertex* tri[3] = {&a, &b, &c};
  EXPECT_EQ(NeedSubDiv(tri, 0), 7);
  EXPECT_EQ(NeedSubDiv(tri, 6), 7);
  EXPECT_EQ(NeedSubDiv(tri, 7), 0);
  EXPECT_EQ(NeedSubDiv(tri, INT_MAX), 0);
}

TEST(SubdivisionTest, EdgesFarApartWrapAsThirtyTwoBitDifferences) {
  // 2^32 - 100 units apart are -100 units as a 32-bit difference.
  RVertex a = At(INT32_MAX - 49, 0), b = At(INT32_MIN + 50, 0), c = At(INT32_MAX - 49, 0);
  RVertex* tri[3] = {&a, &b, &c};
  EXPECT_EQ(NeedSubDiv(tri, 0), 0);
}

// Records the pieces a subdivision draws, as vertex positions in whole pixels.
struct Piece {
  int32_t x[3], y[3];
  int depth;
  bool operator==(const Piece& o) const {
    for (int i = 0; i < 3; ++i)
      if (x[i] != o.x[i] || y[i] != o.y[i]) return false;
    return true;
  }
};

std::string Show(const std::vector<Piece>& pieces) {
  std::string s;
  for (const Piece& p : pieces) {
    s += "(";
    for (int i = 0; i < 3; ++i)
      s += std::to_string(p.x[i] / kPx) + "," + std::to_string(p.y[i] / kPx) + (i < 2 ? " " : "");
    s += ") ";
  }
  return s;
}

struct Recorder {
  std::vector<Piece> pieces;
  std::vector<RVertex> vertices;  // copies of every drawn vertex, in order
  static void Draw(void* self, RVertex** piece, unsigned char, int depth) {
    auto* r = static_cast<Recorder*>(self);
    Piece p{};
    for (int i = 0; i < 3; ++i) {
      p.x[i] = piece[i]->x;
      p.y[i] = piece[i]->y;
      r->vertices.push_back(*piece[i]);
    }
    p.depth = depth;
    r->pieces.push_back(p);
  }
};

void ProjectWith(void* camera, const POINT3D* points, RVertex* out, int count) {
  static_cast<TestCamera*>(camera)->ProjectPoints(points, out, count, subdiv::kRecordStride);
}

// A triangle at camera depth 1, so that one unit is `focal` pixels and camera
// midpoints project onto screen midpoints.
struct FlatTriangle {
  TestCamera camera{TestCamera::kFocal100};
  POINT3D cam[3];
  RVertex v[3];
  RVertex* tri[3] = {&v[0], &v[1], &v[2]};

  FlatTriangle(float x0, float y0, float x1, float y1, float x2, float y2) {
    camera.focal = 1.0;  // camera units are pixels at z = 1
    cam[0] = {x0, y0, 1};
    cam[1] = {x1, y1, 1};
    cam[2] = {x2, y2, 1};
    for (int i = 0; i < 3; ++i) v[i] = camera.Vertex(cam[i], 0, 0);
  }

  Recorder Run(int mask) {
    Recorder r;
    subdiv::Subdivide(subdiv::Projector{ProjectWith, &camera}, subdiv::PieceSink{Recorder::Draw, &r},
                      tri, cam, 0, mask, 0);
    return r;
  }
};

Piece P(int x0, int y0, int x1, int y1, int x2, int y2) {
  return Piece{{x0 * kPx, x1 * kPx, x2 * kPx}, {y0 * kPx, y1 * kPx, y2 * kPx}, 0};
}

TEST(SubdivisionTest, CutsEachMaskIntoItsPiecesInOrder) {
  // V0 (0,0), V1 (32,0), V2 (0,32); M0 (16,0), M1 (16,16), M2 (0,16). No piece is
  // long enough to be cut again.
  struct Case {
    int mask;
    std::vector<Piece> pieces;
  } cases[] = {
      {1, {P(0, 0, 16, 0, 0, 32), P(16, 0, 32, 0, 0, 32)}},
      {2, {P(32, 0, 16, 16, 0, 0), P(16, 16, 0, 32, 0, 0)}},
      {4, {P(0, 32, 0, 16, 32, 0), P(0, 16, 0, 0, 32, 0)}},
      {3, {P(32, 0, 16, 16, 16, 0), P(16, 16, 0, 32, 16, 0), P(0, 32, 0, 0, 16, 0)}},
      {5, {P(0, 0, 16, 0, 0, 16), P(16, 0, 32, 0, 0, 16), P(32, 0, 0, 32, 0, 16)}},
      {6, {P(0, 32, 0, 16, 16, 16), P(0, 16, 0, 0, 16, 16), P(0, 0, 32, 0, 16, 16)}},
      {7, {P(0, 0, 16, 0, 0, 16), P(16, 0, 32, 0, 16, 16), P(16, 16, 0, 32, 0, 16),
           P(16, 0, 16, 16, 0, 16)}},
  };
  for (const Case& c : cases) {
    FlatTriangle t(0, 0, 32, 0, 0, 32);
    Recorder r = t.Run(c.mask);
    EXPECT_EQ(r.pieces, c.pieces) << "mask " << c.mask << ": " << Show(r.pieces);
  }
}

int64_t TwiceArea(const Piece& p) {
  int64_t s = 0;
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    s += int64_t{p.x[i]} * p.y[j] - int64_t{p.x[j]} * p.y[i];
  }
  return s;
}

TEST(SubdivisionTest, PiecesKeepTheWindingAndTileTheTriangle) {
  for (bool reversed : {false, true}) {
    for (int mask = 1; mask <= 7; ++mask) {
      FlatTriangle t = reversed ? FlatTriangle(0, 0, 0, 32, 32, 0) : FlatTriangle(0, 0, 32, 0, 0, 32);
      Piece whole{{t.v[0].x, t.v[1].x, t.v[2].x}, {t.v[0].y, t.v[1].y, t.v[2].y}, 0};
      Recorder r = t.Run(mask);
      int64_t sum = 0;
      for (const Piece& p : r.pieces) {
        EXPECT_GT(TwiceArea(p) * TwiceArea(whole), 0) << "mask " << mask << ": " << Show({p});
        sum += TwiceArea(p);
      }
      EXPECT_EQ(sum, TwiceArea(whole)) << "mask " << mask;
    }
  }
}

TEST(SubdivisionTest, MidpointsAverageColoursAndTextureCoordinates) {
  FlatTriangle t(0, 0, 32, 0, 0, 32);
  const uint8_t colour[3][3] = {{10, 20, 30}, {201, 101, 51}, {255, 0, 7}};
  const float uv[3][2] = {{0.0f, 0.0f}, {1.0f, 0.5f}, {-0.25f, 3.0f}};
  for (int i = 0; i < 3; ++i) {
    t.v[i].r = colour[i][0];
    t.v[i].g = colour[i][1];
    t.v[i].b = colour[i][2];
    t.v[i].u = uv[i][0];
    t.v[i].v = uv[i][1];
  }
  Recorder r = t.Run(7);
  ASSERT_EQ(r.vertices.size(), 12u);
  // The centre piece is (M0, M1, M2).
  const RVertex* m = &r.vertices[9];
  for (int i = 0; i < 3; ++i) {
    int j = (i + 1) % 3;
    SCOPED_TRACE("midpoint " + std::to_string(i));
    EXPECT_EQ(m[i].r, (colour[i][0] + colour[j][0]) >> 1);
    EXPECT_EQ(m[i].g, (colour[i][1] + colour[j][1]) >> 1);
    EXPECT_EQ(m[i].b, (colour[i][2] + colour[j][2]) >> 1);
    EXPECT_EQ(float{m[i].u}, (uv[i][0] + uv[j][0]) / 2.0f);
    EXPECT_EQ(float{m[i].v}, (uv[i][1] + uv[j][1]) / 2.0f);
  }
}

TEST(SubdivisionTest, ProjectsCameraSpaceMidpointsThroughTheCamera) {
  // Leaning away from the viewer: the camera midpoint of edge 0 lands 25 px right,
  // not at the screen midpoint (16.7 px).
  TestCamera camera{TestCamera::kFocal100};
  camera.focal = 100.0;
  POINT3D cam[3] = {{0, 0, 1}, {1, 0, 3}, {0, 1, 1}};
  RVertex v[3];
  for (int i = 0; i < 3; ++i) v[i] = camera.Vertex(cam[i], 0, 0);
  RVertex* tri[3] = {&v[0], &v[1], &v[2]};
  Recorder r;
  subdiv::Subdivide(subdiv::Projector{ProjectWith, &camera}, subdiv::PieceSink{Recorder::Draw, &r},
                    tri, cam, 0, 1, 7);  // at depth 7 the pieces are not cut again

  ASSERT_EQ(camera.log.size(), 1u);
  EXPECT_EQ(camera.log[0].count, 3);
  EXPECT_EQ(camera.log[0].stride, 36);
  const POINT3D expected[3] = {{0.5f, 0, 2}, {0.5f, 0.5f, 2}, {0, 0.5f, 1}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(camera.log[0].points[i].x, expected[i].x) << i;
    EXPECT_EQ(camera.log[0].points[i].y, expected[i].y) << i;
    EXPECT_EQ(camera.log[0].points[i].z, expected[i].z) << i;
  }
  ASSERT_EQ(r.pieces.size(), 2u);
  const RVertex& m0 = r.vertices[1];  // piece (V0, M0, V2)
  EXPECT_EQ(int32_t{m0.x}, 25 * kPx);
  EXPECT_EQ(int32_t{m0.y}, 0);
  EXPECT_EQ(int32_t{m0.z}, 2000);
}

TEST(SubdivisionTest, HundredPixelRightTriangleBecomesSixteenPieces) {
  FlatTriangle t(0, 0, 100, 0, 0, 100);
  ASSERT_EQ(NeedSubDiv(t.tri, 0), 7);
  Recorder r = t.Run(7);
  ASSERT_EQ(r.pieces.size(), 16u) << Show(r.pieces);
  int64_t sum = 0;
  for (const Piece& p : r.pieces) {
    EXPECT_EQ(p.depth, 1) << "every piece is cut exactly twice";
    RVertex a = At(p.x[0], p.y[0]), b = At(p.x[1], p.y[1]), c = At(p.x[2], p.y[2]);
    RVertex* piece[3] = {&a, &b, &c};
    EXPECT_EQ(NeedSubDiv(piece, 0), 0) << Show({p});
    sum += TwiceArea(p);
  }
  EXPECT_EQ(sum, int64_t{100 * kPx} * (100 * kPx));
  // One projection for the triangle, one for each of its four pieces.
  EXPECT_EQ(t.camera.log.size(), 5u);
}

TEST(SubdivisionTest, HugeTrianglesStopAtTheDepthLimit) {
  FlatTriangle t(0, 0, 100000, 0, 0, 100000);
  Recorder r = t.Run(7);
  // Every level cuts all three edges until depth 7 draws what it has: 4^8 pieces.
  EXPECT_EQ(r.pieces.size(), 65536u);
  for (const Piece& p : r.pieces) ASSERT_EQ(p.depth, 7);
}

TEST(SubdivisionTest, AMaskWithoutEdgesDrawsTheTriangleWhole) {
  FlatTriangle t(0, 0, 100, 0, 0, 100);
  Recorder r = t.Run(0);
  EXPECT_EQ(r.pieces, std::vector<Piece>{P(0, 0, 100, 0, 0, 100)});
  EXPECT_TRUE(t.camera.log.empty());
}

// Through the driver: the midpoints go through the viewport camera and every piece
// is drawn by the textured entry.
class DriverSubdivision : public ::testing::Test {
 protected:
  static IZB& driver() {
    static IZB* izb = new IZB();
    return *izb;
  }
  void SetUp() override {
    viewport.source = nullptr;
    viewport.camera = &camera;
    driver().viewport = &viewport;
    camera.focal = 1.0;  // camera units are pixels at z = 1
    material = textest::IdentityMaterial();
    texture.Fill(255, 255, 255);
  }
  void TearDown() override {
    driver().viewport = nullptr;
    std::memset(static_cast<void*>(&ps), 0, sizeof ps);
  }

  // Draws the triangle of camera points c translucently (white texel at opacity
  // 128 over black): a pixel drawn once shows 128, twice 191.
  void Prepare(textest::Frame& f) {
    f.Install();
    texture.Install(ps);
    ps.material = &material;
    ps.flatRed = ps.flatGreen = ps.flatBlue = 255;
    ps.opacity = 128;
  }

  TestCamera camera{TestCamera::kFocal100};
  w5_VIEWPORT viewport{};
  MATERIAL3D material{};
  TestTexture texture{1, 1, 24};
};

TEST_F(DriverSubdivision, PiecesCoverTheTriangleOnceWithoutCracks) {
  // Shared edges of pieces are the same vertex pairs, so every pixel inside is drawn
  // by exactly one piece. Where the midpoints fall on the pixel grid the pieces
  // cover exactly the pixels of the whole triangle; elsewhere the projected
  // midpoints, rounded to 24.8, may move the outline by a pixel.
  struct Case {
    const char* rule;
    POINT3D cam[3];
    bool exact;
  } cases[] = {
      {"100 px right triangle", {{2, 2, 1}, {102, 2, 1}, {2, 102, 1}}, true},
      {"the same, the other winding", {{2, 2, 1}, {2, 102, 1}, {102, 2, 1}}, true},
      {"a long thin one", {{1, 3, 1}, {118, 40, 1}, {5, 30, 1}}, false},
      {"off-grid corners", {{0.3f, 1.7f, 1}, {97.1f, 20.2f, 1}, {41.9f, 88.6f, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    RVertex v[3];
    for (int i = 0; i < 3; ++i) v[i] = camera.Vertex(c.cam[i], 0, 0);
    RVertex* tri[3] = {&v[0], &v[1], &v[2]};
    const int mask = NeedSubDiv(tri, 0);
    ASSERT_NE(mask, 0);

    textest::Frame whole(120, 110);
    Prepare(whole);
    RVertex w[3] = {v[0], v[1], v[2]};
    RVertex* wtri[3] = {&w[0], &w[1], &w[2]};
    ps.vertices = wtri;
    tDrawSolidPolygon(3, kTexFlat | kTexTranslucent);

    textest::Frame cut(120, 110);
    Prepare(cut);
    camera.log.clear();
    driver().tDrawSubDivided(tri, c.cam, kTexFlat | kTexTranslucent, mask, 0);
    EXPECT_FALSE(camera.log.empty());
    for (const TestCamera::Call& call : camera.log) {
      EXPECT_EQ(call.count, 3);
      EXPECT_EQ(call.stride, 36);
    }
    EXPECT_TRUE(cut.GuardsIntact());
    if (c.exact) {
      EXPECT_TRUE(charmap::Same(cut.ColourView(), whole.ColourView()));
      continue;
    }
    // Nothing drawn twice, and the two covers differ on the outline only: no pixel
    // of one lies two pixels or more from the other's.
    auto drawn = [](textest::Frame& f, int x, int y) {
      return x >= 0 && y >= 0 && x < f.width() && y < f.height() && f.At(x, y).b != 0;
    };
    auto near = [&](textest::Frame& f, int x, int y) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (drawn(f, x + dx, y + dy)) return true;
      return false;
    };
    int inside = 0;
    for (int y = 0; y < cut.height(); ++y)
      for (int x = 0; x < cut.width(); ++x) {
        const uint8_t b = cut.At(x, y).b;
        ASSERT_TRUE(b == 0 || b == 128) << "pixel " << x << "," << y << " drawn more than once";
        inside += b != 0;
        if (drawn(cut, x, y)) {
          EXPECT_TRUE(near(whole, x, y)) << x << "," << y;
        }
        if (drawn(whole, x, y)) {
          EXPECT_TRUE(near(cut, x, y)) << x << "," << y;
        }
      }
    EXPECT_GT(inside, 100);
  }
}

TEST_F(DriverSubdivision, TheHundredPixelTriangleIsProjectedOncePerCut) {
  POINT3D cam[3] = {{2, 2, 1}, {102, 2, 1}, {2, 102, 1}};
  RVertex v[3];
  for (int i = 0; i < 3; ++i) v[i] = camera.Vertex(cam[i], 0, 0);
  RVertex* tri[3] = {&v[0], &v[1], &v[2]};
  textest::Frame f(120, 110);
  Prepare(f);
  driver().tDrawSubDivided(tri, cam, kTexFlat, NeedSubDiv(tri, 0), 0);
  // The triangle, then each of its four pieces.
  EXPECT_EQ(camera.log.size(), 5u);
}

TEST_F(DriverSubdivision, WithoutACameraTheTriangleIsDrawnWhole) {
  POINT3D cam[3] = {{2, 2, 1}, {102, 2, 1}, {2, 102, 1}};
  RVertex v[3];
  for (int i = 0; i < 3; ++i) v[i] = camera.Vertex(cam[i], 0, 0);
  RVertex* tri[3] = {&v[0], &v[1], &v[2]};

  textest::Frame whole(120, 110);
  Prepare(whole);
  RVertex w[3] = {v[0], v[1], v[2]};
  RVertex* wtri[3] = {&w[0], &w[1], &w[2]};
  ps.vertices = wtri;
  tDrawSolidPolygon(3, kTexFlat | kTexTranslucent);

  viewport.camera = nullptr;
  textest::Frame f(120, 110);
  Prepare(f);
  driver().tDrawSubDivided(tri, cam, kTexFlat | kTexTranslucent, 7, 0);
  EXPECT_TRUE(charmap::Same(f.ColourView(), whole.ColourView()));
  EXPECT_TRUE(camera.log.empty());
}

TEST_F(DriverSubdivision, CuttingBringsTheTextureCloserToPerspective) {
  // A floor receding from z = 1 to z = 8, its texture columns counted along u. The
  // true column of a pixel follows the depth of the floor there; the affine fill
  // misses it by more than a texel on most pixels, the pieces (affine within 48
  // pixels) on few.
  TestTexture stripes(64, 1, 24);
  for (int u = 0; u < 64; ++u) stripes.Set(u, 0, static_cast<uint8_t>(4 * u), 0, 0);
  camera.focal = 100.0;
  camera.centerX = 10;
  camera.centerY = 10;
  POINT3D cam[3] = {{0, 1, 1}, {0, 1, 8}, {1, 1, 1}};
  const float uv[3][2] = {{0, 0}, {0.999f, 0}, {0, 0.999f}};
  auto draw = [&](textest::Frame& f, bool cut) {
    f.Install();
    stripes.Install(ps);
    ps.material = &material;
    ps.flatRed = ps.flatGreen = ps.flatBlue = 255;
    RVertex v[3];
    for (int i = 0; i < 3; ++i) v[i] = camera.Vertex(cam[i], uv[i][0], uv[i][1]);
    RVertex* tri[3] = {&v[0], &v[1], &v[2]};
    if (cut) {
      driver().tDrawSubDivided(tri, cam, kTexFlat, NeedSubDiv(tri, 0), 0);
    } else {
      ps.vertices = tri;
      tDrawSolidPolygon(3, kTexFlat);
    }
  };
  textest::Frame affine(120, 120), pieces(120, 120);
  draw(affine, false);
  draw(pieces, true);
  // Screen (x, y) of the floor y = 1: z = 100 / (y - 10) and u from x the same way.
  int affineOff = 0, piecesOff = 0, pixels = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x) {
      if (affine.DepthAt(x, y) == textest::kFar) continue;
      const double z = 100.0 / (y + 0.5 - 10.0);
      // The weight of the far corner, whose u is 0.999, grows with z: z = 1 + 7 w.
      const double u = 0.999 * (z - 1.0) / 7.0;
      const int column = static_cast<int>(std::floor(u * 64.0));
      if (column < 1 || column > 62) continue;
      ++pixels;
      affineOff += std::abs(affine.At(x, y).b / 4 - column) > 1;
      piecesOff += std::abs(pieces.At(x, y).b / 4 - column) > 1;
    }
  ASSERT_GT(pixels, 1000);
  EXPECT_GT(affineOff, pixels / 2);
  EXPECT_LT(piecesOff, pixels / 16) << piecesOff << " of " << pixels;
}

}  // namespace

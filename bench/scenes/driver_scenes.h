// The benchmark scenes drawn through this driver's rasterizer with screen-space
// vertices, as the painters would call it: a frame of the driver's layout, the
// scenes converted once to RVertex records, and one call per primitive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "contract/records.h"
#include "raster/raster.h"
#include "raster/texel.h"
#include "raster/textured.h"
#include "scenes/scene_data.h"

namespace scenes {

// A 24-bit bottom-up colour buffer and an int32 depth buffer, installed as the
// raster state.
struct DriverFrame {
  int width, height;
  std::vector<uint8_t> colour;
  std::vector<int32_t> depth;

  DriverFrame(int w, int h)
      : width(w), height(h), colour(static_cast<size_t>(ScanBytes(w, 24)) * h), depth(size_t(w) * h) {}

  void Install() {
    ps = POLYGONstruct{};
    SetFrame(ps, colour.data(), depth.data(), width, height);
    ps.opacity = 255;
  }
  void Clear() {
    std::memset(colour.data(), 0, colour.size());
    std::fill(depth.begin(), depth.end(), INT32_MAX);
  }
};

inline RVertex ToDriver(const Vertex& v) {
  RVertex r{};
  r.x = DriverCoordinate(v.x);
  r.y = DriverCoordinate(v.y);
  r.z = DriverDepth(v.d);
  r.r = v.r;
  r.g = v.g;
  r.b = v.b;
  return r;
}

// S1 through DrawPolygon, each triangle shaded from its vertices' colours.
struct DriverSmallTriangles {
  std::vector<RVertex> vertices;
  std::vector<uint32_t> indices;

  explicit DriverSmallTriangles(Size size = {}) {
    SmallTriangles s = MakeSmallTriangles(size);
    for (auto& v : s.vertices) vertices.push_back(ToDriver(v));
    indices = std::move(s.indices);
  }
  size_t Triangles() const { return indices.size() / 3; }
  void Draw() {
    RVertex* tri[3];
    ps.vertices = tri;
    for (size_t i = 0; i < indices.size(); i += 3) {
      tri[0] = &vertices[indices[i]];
      tri[1] = &vertices[indices[i + 1]];
      tri[2] = &vertices[indices[i + 2]];
      DrawPolygon(3, 0);
    }
  }
};

// S2 (opaque) and S4 (opacity 128) through DrawPolygon with the flat flag.
struct DriverLayers {
  Layers layers = MakeLayers();
  RVertex corners[16][4];

  explicit DriverLayers(Size size = {}) {
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    for (int k = 0; k < 16; ++k) {
      const float xs[4] = {0, w, w, 0}, ys[4] = {0, 0, h, h};
      for (int c = 0; c < 4; ++c)
        corners[k][c] = ToDriver(Vertex{xs[c], ys[c], layers.d[k], layers.r[k], layers.g[k],
                                        layers.b[k], 255});
    }
  }
  void DrawLayer(int k, bool translucent) {
    ps.flatRed = layers.r[k];
    ps.flatGreen = layers.g[k];
    ps.flatBlue = layers.b[k];
    RVertex* first[3] = {&corners[k][0], &corners[k][1], &corners[k][2]};
    RVertex* second[3] = {&corners[k][0], &corners[k][2], &corners[k][3]};
    const unsigned char flags = translucent ? 3 : 1;
    ps.vertices = first;
    DrawPolygon(3, flags);
    ps.vertices = second;
    DrawPolygon(3, flags);
  }
  void Draw(bool frontToBack, bool translucent) {
    ps.opacity = translucent ? 128 : 255;
    for (int i = 0; i < 16; ++i) DrawLayer(frontToBack ? i : 15 - i, translucent);
  }
};

// S3 through tDrawSolidPolygon, Gouraud-modulated and opaque, with the grid's
// texture as a 24-bit picture of this driver's layout (rows bottom-up, blue, green,
// red) and a material whose layer-0 matrix takes (u, v) to texture space as is: t
// is the negated second column, so v = 0 samples the image's top row.
struct DriverTexturedGrid {
  std::vector<RVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<uint8_t> info;    // the bitmap header
  std::vector<uint8_t> texels;  // 3 x 256 bytes per row, bottom row first
  MATERIAL3D material{};

  explicit DriverTexturedGrid(Size size = {}) {
    TexturedGrid g = MakeTexturedGrid(size);
    for (size_t i = 0; i < g.vertices.size(); ++i) {
      RVertex v = ToDriver(g.vertices[i]);
      v.u = g.uv[2 * i];
      v.v = g.uv[2 * i + 1];
      vertices.push_back(v);
    }
    indices = std::move(g.indices);
    tagBITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = h.biHeight = kTextureSize;
    h.biPlanes = 1;
    h.biBitCount = 24;
    info.resize(sizeof h);
    std::memcpy(info.data(), &h, sizeof h);
    texels.resize(size_t{3} * kTextureSize * kTextureSize);
    for (int t = 0; t < kTextureSize; ++t)
      for (int s = 0; s < kTextureSize; ++s) {
        uint8_t* p = texels.data() + (size_t(kTextureSize - 1 - t) * kTextureSize + s) * 3;
        GridTexel(s, t, p[2], p[1], p[0]);
      }
    const float matrix[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
    std::memcpy(material.layers[0].layerMatrix, matrix, sizeof matrix);
  }
  size_t Triangles() const { return indices.size() / 3; }
  // What selecting the material would put into the raster state.
  void Select() {
    ps.material = &material;
    ps.texInfo = reinterpret_cast<tagBITMAPINFOHEADER*>(info.data());
    ps.texBits = texels.data();
    ps.texWidth = ps.texHeight = kTextureSize;
    ps.texMaxU = ps.texMaxV = kTextureSize - 1;
    ps.texPitch = 3 * kTextureSize;
    ps.texHasAlpha = 0;
    ps.getPixel = GetPIXEL_24;
  }
  void Draw() {
    Select();
    RVertex* tri[3];
    for (size_t i = 0; i < indices.size(); i += 3) {
      tri[0] = &vertices[indices[i]];
      tri[1] = &vertices[indices[i + 1]];
      tri[2] = &vertices[indices[i + 2]];
      ps.vertices = tri;
      tDrawSolidPolygon(3, 0);
    }
  }
};

// S5 through DrawSolidLine, in the colour of each line's first end.
struct DriverLines {
  std::vector<RVert> ends;
  std::vector<RColor> colours;

  explicit DriverLines(Size size = {}) {
    for (const Line& l : MakeLines(size)) {
      RVertex a = ToDriver(l.a), b = ToDriver(l.b);
      ends.push_back(a);
      ends.push_back(b);
      colours.push_back(RColor{l.a.r, l.a.g, l.a.b});
    }
  }
  size_t Lines() const { return colours.size(); }
  void Draw() {
    for (size_t i = 0; i < colours.size(); ++i)
      DrawSolidLine(&ends[2 * i], &ends[2 * i + 1], colours[i]);
  }
};

// The floor of the pixel format: S2 as a plain scalar loop doing only the depth
// test and the three byte stores, rows written into the bottom-up buffers.
struct ScalarControl {
  Layers layers = MakeLayers();

  void Draw(DriverFrame& f, bool frontToBack) {
    static volatile int32_t dzdx = 0;
    const size_t pitch = static_cast<size_t>(ScanBytes(f.width, 24));
    for (int i = 0; i < 16; ++i) {
      const int k = frontToBack ? i : 15 - i;
      const int32_t z0 = static_cast<int32_t>(static_cast<double>(k + 1) / 17.0 * 2147483647.0);
      const uint8_t r = layers.r[k], g = layers.g[k], b = layers.b[k];
      for (int y = 0; y < f.height; ++y) {
        uint8_t* c = f.colour.data() + static_cast<size_t>(f.height - 1 - y) * pitch;
        int32_t* zrow = f.depth.data() + static_cast<size_t>(y) * f.width;
        int32_t z = z0;
        const int32_t dz = dzdx;
        for (int x = 0; x < f.width; ++x) {
          if (z <= zrow[x]) {
            zrow[x] = z;
            c[3 * x] = b;
            c[3 * x + 1] = g;
            c[3 * x + 2] = r;
          }
          z += dz;
        }
      }
    }
  }
};

}  // namespace scenes

// Writes a closed binary STL of a torus with about the number of facets asked for:
// the large models of the end-to-end benchmark, made where it runs.
//   make_stl FACETS FILE
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_stl FACETS FILE\n");
    return 2;
  }
  const double want = std::atof(argv[1]);
  // 2 * nu * nv facets, the tube's ring a half as fine as the torus's.
  const int nv = std::max(3, int(std::sqrt(want / 4.0)));
  const int nu = std::max(3, int(want / (2.0 * nv)));
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  char header[80] = "torus";
  const uint32_t n = uint32_t(2) * nu * nv;
  std::fwrite(header, 1, 80, out);
  std::fwrite(&n, 4, 1, out);
  auto at = [&](int i, int j, float* o) {
    const double u = 2 * M_PI * (i % nu) / nu, v = 2 * M_PI * (j % nv) / nv;
    const double r = 3 + std::cos(v);
    o[0] = float(r * std::cos(u)), o[1] = float(r * std::sin(u)), o[2] = float(std::sin(v));
  };
  std::vector<char> row(std::size_t(nu) * 2 * 50);
  for (int j = 0; j < nv; ++j) {
    char* w = row.data();
    for (int i = 0; i < nu; ++i) {
      float q[4][3];
      at(i, j, q[0]), at(i + 1, j, q[1]), at(i + 1, j + 1, q[2]), at(i, j + 1, q[3]);
      const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (const auto& t : tris) {
        const float* a = q[t[0]];
        const float* b = q[t[1]];
        const float* c = q[t[2]];
        const float e[2][3] = {{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]}};
        float nrm[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                        e[0][0] * e[1][1] - e[0][1] * e[1][0]};
        const float len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
        for (float& x : nrm) x /= len;
        std::memcpy(w, nrm, 12);
        for (int k = 0; k < 3; ++k) std::memcpy(w + 12 + 12 * k, q[t[k]], 12);
        std::memset(w + 48, 0, 2);
        w += 50;
      }
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

// The heavy model the frame and drag benchmarks share: 24 bunnies of glmark2-data
// in one OBJ file, six across and four deep, 1.67 M triangles.
#pragma once

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

constexpr const char* kBunny = "/usr/share/glmark2/models/bunny.obj";

// Writes the file; false when the bunny cannot be read or the file written.
inline bool WriteBunnies(const std::string& path) {
  std::ifstream in(kBunny);
  if (!in) return false;
  std::vector<std::string> faces;
  std::vector<double> xyz;
  double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("v ", 0) == 0) {
      std::istringstream s(line.substr(2));
      double p[3];
      s >> p[0] >> p[1] >> p[2];
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
      xyz.insert(xyz.end(), p, p + 3);
    } else if (line.rfind("f ", 0) == 0) {
      faces.push_back(line.substr(2));
    }
  }
  const size_t n = xyz.size() / 3;
  std::ofstream out(path);
  const double w = (hi[0] - lo[0]) * 1.1, d = (hi[2] - lo[2]) * 1.1;
  for (int copy = 0; copy < 24; ++copy)
    for (size_t v = 0; v < n; ++v)
      out << "v " << xyz[v * 3] + (copy % 6) * w << " " << xyz[v * 3 + 1] << " " << xyz[v * 3 + 2] + (copy / 6) * d
          << "\n";
  for (int copy = 0; copy < 24; ++copy)
    for (const std::string& f : faces) {
      out << "f";
      std::istringstream s(f);
      for (std::string corner; s >> corner;) out << " " << std::stoul(corner) + copy * n;
      out << "\n";
    }
  return static_cast<bool>(out);
}

}  // namespace bench

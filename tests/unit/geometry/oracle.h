// What the geometry tests share: seeded random inputs, and the bridges between
// this library's row-vector matrices and the column-vector peers the tests check
// it against (Eigen and GLM).
//
// A MATRIX3D maps row vectors, p' = p x M; the peers map column vectors,
// p' = H p. The same transform therefore has H = transpose(M). ToEigen copies the
// elements as they are stored (element (r, c) to (r, c)), for products, inverses
// and determinants, where no convention enters; Column* give the transpose, the
// peers' matrix of the same transform.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "geometry/geometry.h"

namespace geomtest {

constexpr double kPi = 3.14159265358979323846;

// Every randomised test draws from its own seed, printed on failure.
class Random {
 public:
  explicit Random(uint32_t seed) : gen_(seed) {}
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  _point3d vector(double lo, double hi) { return _point3d{uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }
  // A direction uniformly spread over the sphere.
  _point3d unit() {
    for (;;) {
      const _point3d v = vector(-1, 1);
      const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (n > 0.1 && n <= 1) return _point3d{v.x / n, v.y / n, v.z / n};
    }
  }
  // A unit quaternion uniformly spread over the rotations.
  // (Shoemake's subgroup algorithm, drawn from this generator.)
  Eigen::Quaterniond rotation() {
    const double u1 = uniform(0, 1), u2 = uniform(0, 2 * kPi), u3 = uniform(0, 2 * kPi);
    const double a = std::sqrt(1 - u1), b = std::sqrt(u1);
    return Eigen::Quaterniond(a * std::sin(u2), a * std::cos(u2), b * std::sin(u3), b * std::cos(u3));
  }
  // A general 4x4 matrix with every element in [lo, hi].
  MATRIX3D matrix(double lo, double hi) {
    MATRIX3D m;
    for (double& e : m.m) e = uniform(lo, hi);
    return m;
  }
  // An affine matrix (column 3 = (0, 0, 0, 1)) that is safely invertible.
  MATRIX3D affine() {
    for (;;) {
      MATRIX3D m = matrix(-2, 2);
      m.m[3] = m.m[7] = m.m[11] = 0, m.m[15] = 1;
      const double d = m.m[0] * (m.m[5] * m.m[10] - m.m[6] * m.m[9]) -
                       m.m[1] * (m.m[4] * m.m[10] - m.m[6] * m.m[8]) + m.m[2] * (m.m[4] * m.m[9] - m.m[5] * m.m[8]);
      if (std::fabs(d) > 0.2) return m;
    }
  }

 private:
  std::mt19937 gen_;
};

inline MATRIX3D Identity() {
  MATRIX3D m;
  m.IdentityMatrix();
  return m;
}

inline MATRIX3D FromRows(const double (&e)[16]) { return MATRIX3D(e, 16); }

// Element (r, c) to (r, c).
inline Eigen::Matrix4d ToEigen(const MATRIX3D& M) {
  Eigen::Matrix4d E;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) E(r, c) = M.m[4 * r + c];
  return E;
}

inline MATRIX3D FromEigen(const Eigen::Matrix4d& E) {
  MATRIX3D M;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) M.m[4 * r + c] = E(r, c);
  return M;
}

// The column-vector matrix of the same transform: transpose(M).
inline Eigen::Matrix4d ColumnEigen(const MATRIX3D& M) { return ToEigen(M).transpose(); }
inline Eigen::Matrix3d ColumnRotation(const MATRIX3D& M) { return ColumnEigen(M).topLeftCorner<3, 3>(); }

// The row-vector MATRIX3D of a column-vector 3x3 transform.
inline MATRIX3D FromColumnRotation(const Eigen::Matrix3d& R) {
  Eigen::Matrix4d H = Eigen::Matrix4d::Identity();
  H.topLeftCorner<3, 3>() = R;
  return FromEigen(H.transpose());
}

// GLM stores columns one after the other; a MATRIX3D's rows read as GLM's columns
// are exactly the transpose, the column-vector matrix of the same transform.
inline glm::dmat4 ColumnGlm(const MATRIX3D& M) { return glm::make_mat4(M.m); }

inline MATRIX3D FromColumnGlm(const glm::dmat4& H) {
  MATRIX3D M;
  const double* p = glm::value_ptr(H);
  for (int k = 0; k < 16; ++k) M.m[k] = p[k];
  return M;
}

inline double MaxDiff(const MATRIX3D& a, const MATRIX3D& b) {
  double d = 0;
  for (int k = 0; k < 16; ++k) d = std::fmax(d, std::fabs(a.m[k] - b.m[k]));
  return d;
}

inline double MaxDiff3(const MATRIX3D& a, const MATRIX3D& b) {
  double d = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) d = std::fmax(d, std::fabs(a.m[4 * r + c] - b.m[4 * r + c]));
  return d;
}

inline std::string Show(const MATRIX3D& M) {
  std::ostringstream s;
  s.precision(9);
  for (int r = 0; r < 4; ++r) {
    s << "\n  ";
    for (int c = 0; c < 4; ++c) s << M.m[4 * r + c] << (c < 3 ? ", " : "");
  }
  return s.str();
}

inline ::testing::AssertionResult Near(const MATRIX3D& actual, const MATRIX3D& expected, double tol) {
  const double d = MaxDiff(actual, expected);
  if (d <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "largest difference " << d << " > " << tol << "\nactual:" << Show(actual)
                                       << "\nexpected:" << Show(expected);
}

inline ::testing::AssertionResult AllFinite(const MATRIX3D& M) {
  for (double e : M.m)
    if (!std::isfinite(e)) return ::testing::AssertionFailure() << "not finite:" << Show(M);
  return ::testing::AssertionSuccess();
}

// Rows 0..2 orthonormal and right-handed: a proper rotation.
inline ::testing::AssertionResult IsRotation(const MATRIX3D& M, double tol) {
  if (!AllFinite(M)) return AllFinite(M);
  const Eigen::Matrix3d R = ToEigen(M).topLeftCorner<3, 3>();
  const double orth = (R * R.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
  const double det = R.determinant();
  if (orth <= tol && std::fabs(det - 1) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not a rotation (orthogonality error " << orth << ", det " << det
                                       << "):" << Show(M);
}

inline _point3d Apply(const MATRIX3D& M, _point3d p) { return M.PointTransform(p); }

inline double Dist(_point3d a, _point3d b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

inline POINT3D F(_point3d p) { return POINT3D(float(p.x), float(p.y), float(p.z)); }
inline _point3d D(POINT3D p) { return _point3d{p.x, p.y, p.z}; }

}  // namespace geomtest

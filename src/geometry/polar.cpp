// The polar decomposition and the decomposition of an affine matrix into its
// parts (Shoemake and Duff; Shoemake, "Polar Matrix Decomposition", Graphics
// Gems IV). Everything here is in column vectors and touches the upper 3x3 of
// the 4x4 arrays unless it says otherwise.
#include <cmath>
#include <initializer_list>

#include "geometry/decompose.h"

namespace {

// The iteration stops when one step changes the estimate by less than this
// fraction of its norm.
constexpr double kTolerance = 1.0e-6;
// A bound on the steps, reached only by input that is not finite.
constexpr int kMaxSteps = 100;
constexpr int kMaxSweeps = 20;
// An adjoint (the 2x2 minors) below this fraction of the squared norm is no more
// than the rounding of a matrix of rank 1.
constexpr double kRankOne = 1.0e-13;

void copy3(const HMatrix from, HMatrix to) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) to[i][j] = from[i][j];
}

void identity4(HMatrix M) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) M[i][j] = i == j ? 1.0 : 0.0;
}

// Row and column 3 of a 3x3 result made those of the identity.
void pad(HMatrix M) {
  for (int i = 0; i < 3; ++i) M[i][3] = M[3][i] = 0.0;
  M[3][3] = 1.0;
}

}  // namespace

double mat_norm(const HMatrix M, int tpose) {
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    double sum = 0;
    for (int j = 0; j < 3; ++j) sum += std::fabs(tpose ? M[j][i] : M[i][j]);
    if (sum > best) best = sum;
  }
  return best;
}

double norm_inf(const HMatrix M) { return mat_norm(M, 0); }
double norm_one(const HMatrix M) { return mat_norm(M, 1); }

int find_max_col(const HMatrix M) {
  double best = 0;
  int col = -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double a = std::fabs(M[i][j]);
      if (a > best) best = a, col = j;
    }
  return col;
}

// u such that I - u u^T is the Householder reflection taking v onto the z axis.
// The zero vector gives u = 0, the identity.
void make_reflector(const double v[3], double u[3]) {
  const double len = std::sqrt(vdot(v, v));
  double w[3] = {v[0], v[1], v[2] + (v[2] < 0 ? -len : len)};
  const double ww = vdot(w, w);
  const double s = ww > 0 ? std::sqrt(2.0 / ww) : 0.0;
  for (int i = 0; i < 3; ++i) u[i] = w[i] * s;
}

// M := (I - u u^T) M: each column reflected.
void reflect_cols(HMatrix M, const double u[3]) {
  for (int c = 0; c < 3; ++c) {
    const double s = u[0] * M[0][c] + u[1] * M[1][c] + u[2] * M[2][c];
    for (int r = 0; r < 3; ++r) M[r][c] -= u[r] * s;
  }
}

// M := M (I - u u^T): each row reflected.
void reflect_rows(HMatrix M, const double u[3]) {
  for (int r = 0; r < 3; ++r) {
    const double s = vdot(u, M[r]);
    for (int c = 0; c < 3; ++c) M[r][c] -= u[c] * s;
  }
}

// The orthogonal factor of a matrix of rank 1 or 0. Two reflections bring M to
// diag(0, 0, s); Q carries the sign of s. M is reduced in place.
void do_rank1(HMatrix M, HMatrix Q) {
  identity4(Q);
  const int col = find_max_col(M);
  if (col < 0) return;
  double v1[3] = {M[0][col], M[1][col], M[2][col]}, u1[3];
  make_reflector(v1, u1);
  reflect_cols(M, u1);
  double v2[3] = {M[2][0], M[2][1], M[2][2]}, u2[3];
  make_reflector(v2, u2);
  reflect_rows(M, u2);
  if (M[2][2] < 0) Q[2][2] = -1.0;
  reflect_cols(Q, u1);
  reflect_rows(Q, u2);
}

// The orthogonal factor of a matrix of rank 2. A column of the adjoint transpose
// is normal to M's columns and the cross product of the reduced rows is normal to
// its rows; reflecting both onto z leaves a 2x2 block, whose factor is a plane
// rotation when its determinant is positive and a reflection otherwise. M is
// reduced in place.
void do_rank2(HMatrix M, HMatrix MadjT, HMatrix Q) {
  const int col = find_max_col(MadjT);
  if (col < 0) {
    do_rank1(M, Q);
    return;
  }
  double v1[3] = {MadjT[0][col], MadjT[1][col], MadjT[2][col]}, u1[3];
  make_reflector(v1, u1);
  reflect_cols(M, u1);
  double v2[3], u2[3];
  vcross(M[0], M[1], v2);
  make_reflector(v2, u2);
  reflect_rows(M, u2);
  const double w = M[0][0], x = M[0][1], y = M[1][0], z = M[1][1];
  identity4(Q);
  if (w * z > x * y) {
    const double c = z + w, s = y - x, d = std::sqrt(c * c + s * s);
    Q[0][0] = Q[1][1] = c / d;
    Q[0][1] = -s / d;
    Q[1][0] = s / d;
  } else {
    const double c = z - w, s = y + x, d = std::sqrt(c * c + s * s);
    // d is 0 only for an all-zero block, whose factor is the identity.
    if (d > 0) {
      Q[0][0] = -c / d;
      Q[1][1] = c / d;
      Q[0][1] = Q[1][0] = s / d;
    }
  }
  reflect_cols(Q, u1);
  reflect_rows(Q, u2);
}

double polar_decomp(const HMatrix M, HMatrix Q, HMatrix S) {
  // Higham's scaled Newton iteration X := (g X + X^-T / g) / 2 towards the
  // orthogonal factor, with X^-T = adjoint transpose / det and g estimated from
  // the one and infinity norms of X and its inverse.
  HMatrix X, C, E;
  copy3(M, X);
  // The orthogonal factor does not depend on the scale of M: bring the norm near
  // 1 by a power of two, so that the determinant and the norm products of tiny
  // or huge matrices neither underflow nor overflow.
  const double mInf = norm_inf(X);
  if (mInf > 0 && std::isfinite(mInf)) {
    const int e = std::ilogb(mInf);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) X[i][j] = std::ldexp(X[i][j], -e);
  }
  double xOne = norm_one(X), xInf = norm_inf(X);
  double det = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    adjoint_transpose(X, C);
    det = vdot(X[0], C[0]);
    if (step == 0 && norm_inf(C) <= kRankOne * xInf * xInf) {
      // Of rank 1 up to rounding: the adjoint is rounding noise, which would
      // steer the iteration anywhere, so the factor comes from reflections as
      // for a matrix of rank exactly 1.
      HMatrix R;
      do_rank1(X, R);
      copy3(R, X);
      det = 0.0;
      break;
    }
    if (det == 0.0) {
      HMatrix R;
      do_rank2(X, C, R);
      copy3(R, X);
      break;
    }
    const double cOne = norm_one(C), cInf = norm_inf(C);
    const double gamma = std::sqrt(std::sqrt((cOne * cInf) / (xOne * xInf)) / std::fabs(det));
    const double g1 = gamma * 0.5, g2 = 0.5 / (gamma * det);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        E[i][j] = X[i][j];
        X[i][j] = g1 * X[i][j] + g2 * C[i][j];
        E[i][j] -= X[i][j];
      }
    const double eOne = norm_one(E);
    xOne = norm_one(X), xInf = norm_inf(X);
    if (!(eOne > xOne * kTolerance)) break;
  }
  copy3(X, Q);
  pad(Q);
  // S = Q^T M, made exactly symmetric.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) S[i][j] = Q[0][i] * M[0][j] + Q[1][i] * M[1][j] + Q[2][i] * M[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j) S[i][j] = S[j][i] = 0.5 * (S[i][j] + S[j][i]);
  pad(S);
  return det;
}

HVect spect_decomp(const HMatrix S, HMatrix U) {
  // Cyclic Jacobi: each plane rotation zeroes one off-diagonal pair; U collects
  // the rotations, so it stays a proper rotation.
  double A[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] = S[i][j];
  identity4(U);
  static constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    if (std::fabs(A[0][1]) + std::fabs(A[0][2]) + std::fabs(A[1][2]) == 0.0) break;
    for (const auto& pq : pairs) {
      const int p = pq[0], q = pq[1];
      const double apq = A[p][q];
      if (apq == 0.0) continue;
      const double app = A[p][p], aqq = A[q][q];
      // An off-diagonal element below the last digit of both diagonal elements
      // is dropped.
      if (std::fabs(app) + 100 * std::fabs(apq) == std::fabs(app) &&
          std::fabs(aqq) + 100 * std::fabs(apq) == std::fabs(aqq)) {
        A[p][q] = A[q][p] = 0.0;
        continue;
      }
      const double theta = (aqq - app) / (2 * apq);
      double t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1));
      if (!std::isfinite(theta * theta)) t = 0.5 / std::fabs(theta);
      if (theta < 0) t = -t;
      const double c = 1 / std::sqrt(t * t + 1), s = t * c;
      // A := J^T A J with J the rotation by (c, s) in the (p, q) plane.
      for (int k = 0; k < 3; ++k) {
        const double akp = A[k][p], akq = A[k][q];
        A[k][p] = c * akp - s * akq;
        A[k][q] = s * akp + c * akq;
      }
      for (int k = 0; k < 3; ++k) {
        const double apk = A[p][k], aqk = A[q][k];
        A[p][k] = c * apk - s * aqk;
        A[q][k] = s * apk + c * aqk;
      }
      A[p][q] = A[q][p] = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double ukp = U[k][p], ukq = U[k][q];
        U[k][p] = c * ukp - s * ukq;
        U[k][q] = s * ukp + c * ukq;
      }
    }
  }
  return HVect{A[0][0], A[1][1], A[2][2], 0.0};
}

namespace {

// The 48 unit quaternions of the rotations that map the coordinate axes onto
// themselves (each rotation twice, as q and -q), the identity first.
struct CubeGroup {
  Quat q[48];
  CubeGroup() {
    int n = 0;
    const double h = 0.5, r = std::sqrt(0.5);
    for (int a = 3; a >= 0; --a)
      for (double s : {1.0, -1.0}) {
        double c[4] = {0, 0, 0, 0};
        c[a] = s;
        q[n++] = Qt_(c[0], c[1], c[2], c[3]);
      }
    for (int bits = 0; bits < 16; ++bits)
      q[n++] = Qt_(bits & 1 ? -h : h, bits & 2 ? -h : h, bits & 4 ? -h : h, bits & 8 ? -h : h);
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b)
        for (int signs = 0; signs < 4; ++signs) {
          double c[4] = {0, 0, 0, 0};
          c[a] = signs & 1 ? -r : r;
          c[b] = signs & 2 ? -r : r;
          q[n++] = Qt_(c[0], c[1], c[2], c[3]);
        }
  }
};

const CubeGroup kCube;

// The stretch factors seen from the frame turned by p: factor c of the new
// frame is the old factor of the axis that p carries onto axis c.
HVect permuted(Quat p, const HVect& k) {
  HMatrix P;
  Qt_ToMatrix(p, P);
  const double old[3] = {k.x, k.y, k.z};
  double out[3];
  for (int c = 0; c < 3; ++c) {
    int row = 0;
    for (int r = 1; r < 3; ++r)
      if (std::fabs(P[r][c]) > std::fabs(P[row][c])) row = r;
    out[c] = old[row];
  }
  return HVect{out[0], out[1], out[2], k.w};
}

double component(const Quat& q, int axis) { return axis == 0 ? q.x : axis == 1 ? q.y : q.z; }

}  // namespace

Quat snuggle(Quat q, HVect* k) {
  // U K U^T = (U P)(P^T K P)(U P)^T for every rotation P that permutes and flips
  // the axes, and for any turn within an eigenspace of K: among those, pick the
  // P that brings U P closest to the identity (the largest |w| of q p).
  const bool xy = k->x == k->y, xz = k->x == k->z, yz = k->y == k->z;
  if (xy && xz) {
    // One eigenspace: any rotation will do, so U P can be the identity.
    const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return n > 0 ? Qt_Scale(Qt_Conj(q), 1.0 / n) : Qt_(0, 0, 0, 1);
  }
  const bool pair = xy || xz || yz;
  Quat best = Qt_(0, 0, 0, 1), bestTwist = Qt_(0, 0, 0, 1);
  double bestScore = -1;
  for (const Quat& g : kCube.q) {
    const Quat qg = Qt_Mul(q, g);
    if (!pair) {
      const double score = std::fabs(qg.w);
      if (score > bestScore) bestScore = score, best = g;
      continue;
    }
    // Two equal factors: the turn about the odd axis is free. The best turn
    // r = (sin(t/2) e_a, cos(t/2)) leaves |w| = sqrt(w^2 + q_a^2).
    const HVect kp = permuted(g, *k);
    const int a = kp.y == kp.z ? 0 : (kp.x == kp.z ? 1 : 2);
    const double qa = component(qg, a);
    const double score = std::sqrt(qg.w * qg.w + qa * qa);
    if (score > bestScore) {
      bestScore = score, best = g;
      double v[3] = {0, 0, 0};
      if (score > 0) {
        v[a] = -qa / score;
        bestTwist = Qt_(v[0], v[1], v[2], qg.w / score);
      } else {
        bestTwist = Qt_(0, 0, 0, 1);
      }
    }
  }
  *k = permuted(best, *k);
  return pair ? Qt_Mul(best, bestTwist) : best;
}

void decomp_affine(const HMatrix A, HAFFINEPARTS* parts) {
  HMatrix Q, S, U;
  parts->t = Qt_(A[0][3], A[1][3], A[2][3], 0);
  double det = polar_decomp(A, Q, S);
  if (det == 0.0) {
    // A matrix of lower rank has no sign of its own, and the orthogonal factor
    // built for it from reflections may be improper; only a proper one has a
    // quaternion, so the factor's own sign is taken.
    HMatrix C;
    adjoint_transpose(Q, C);
    det = vdot(Q[0], C[0]);
  }
  if (det < 0.0) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Q[i][j] = -Q[i][j];
    parts->f = -1;
  } else {
    parts->f = 1;
  }
  parts->q = Qt_FromMatrix(Q);
  parts->k = spect_decomp(S, U);
  parts->u = Qt_FromMatrix(U);
  const Quat p = snuggle(parts->u, &parts->k);
  parts->u = Qt_Mul(parts->u, p);
}

double matrix_sign(const HMatrix M) {
  HMatrix Q, S;
  return polar_decomp(M, Q, S) < 0 ? -1.0 : 1.0;
}

void invert_affine(const HAFFINEPARTS* parts, HAFFINEPARTS* inverse) {
  // A = T F R U K U^T gives A^-1 = T' F R' U' K^-1 U'^T with R' = R^T,
  // U' = R U and t' = -f R' U' K^-1 U'^T t.
  HAFFINEPARTS inv;
  inv.f = parts->f;
  inv.q = Qt_Conj(parts->q);
  inv.u = Qt_Mul(parts->q, parts->u);
  auto recip = [](double v) { return v == 0.0 ? 0.0 : 1.0 / v; };
  inv.k = Qt_(recip(parts->k.x), recip(parts->k.y), recip(parts->k.z), parts->k.w);
  auto rotate = [](Quat r, Quat v) { return Qt_Mul(r, Qt_Mul(v, Qt_Conj(r))); };
  Quat t = Qt_(-parts->t.x, -parts->t.y, -parts->t.z, 0);
  t = rotate(Qt_Conj(inv.u), t);
  t = Qt_(inv.k.x * t.x, inv.k.y * t.y, inv.k.z * t.z, 0);
  t = rotate(Qt_Mul(inv.q, inv.u), t);
  inv.t = inv.f > 0 ? t : Qt_(-t.x, -t.y, -t.z, 0);
  *inverse = inv;
}

void Convert(HAFFINEPARTS& from, AFFINEPARTS& to) {
  to = AFFINEPARTS{};
  auto f = [](double v) { return static_cast<float>(v); };
  to.t = POINT3D(f(from.t.x), f(from.t.y), f(from.t.z));
  to.q = QUAT(f(from.q.x), f(from.q.y), f(from.q.z), f(from.q.w));
  to.u = QUAT(f(from.u.x), f(from.u.y), f(from.u.z), f(from.u.w));
  to.k = POINT3D(f(from.k.x), f(from.k.y), f(from.k.z));
  to.f = f(from.f);
}

void Convert(AFFINEPARTS& from, HAFFINEPARTS& to) {
  to = HAFFINEPARTS{};
  const POINT3D t = from.t, k = from.k;
  const QUAT q = from.q, u = from.u;
  to.t = Qt_(t.x, t.y, t.z, 0);
  to.q = Qt_(q.x, q.y, q.z, q.w);
  to.u = Qt_(u.x, u.y, u.z, u.w);
  to.k = Qt_(k.x, k.y, k.z, 0);
  to.f = from.f;
}

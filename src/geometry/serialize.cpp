#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "geometry/matrix.h"
#include "geometry/stream.h"

namespace {

constexpr int kFailed = -8;  // a stream transfer that did not happen

bool succeeded(int result) { return (result & 0xFF) != 0; }

bool isIdentityElement(int k, double v) { return v == ((k % 5 == 0) ? 1.0 : 0.0); }

bool exactInFloat(double v) {
  if (std::isnan(v)) return false;
  if (std::isinf(v)) return true;
  return std::fabs(v) <= FLT_MAX && double(float(v)) == v;
}

// An angle to the nearest multiple of 0.0001, halves away from zero.
double roundAngle(double a) {
  constexpr double step = 0.0001;
  return a > 0 ? std::floor(a / step + 0.5) * step : -std::floor(-a / step + 0.5) * step;
}

double wrapTurn(double a) { return a >= 2 * std::numbers::pi ? a - 2 * std::numbers::pi : a; }

// Truncation toward zero of a quantised angle in [0, scale + 0.5]; what is not a
// number there (from a direction that is not finite) becomes 0.
uint32_t quantum(double v) { return v >= 0 && v < 4294967296.0 ? static_cast<uint32_t>(v) : 0u; }

}  // namespace

int POINT3D::Save(w5_STREAM* stream, unsigned short tag) const {
  const float c[3] = {x, y, z};
  if (tag != 0) stream->BeginChunk(tag);
  const int result = stream->WriteArray(c, 3, 4);
  if (tag != 0) stream->EndChunk();
  return succeeded(result) ? 1 : kFailed;
}

int POINT3D::Load(w5_STREAM* stream) {
  float c[3] = {0, 0, 0};
  if (!succeeded(stream->ReadArray(c, 3, 4))) return kFailed;
  x = c[0], y = c[1], z = c[2];
  return 1;
}

int MATRIX3D::Save(w5_STREAM* stream, unsigned short tag, bool force) const {
  uint16_t mask = 0;
  bool floats = tag != 0;
  for (int k = 0; k < 16; ++k) {
    if (isIdentityElement(k, m[k])) continue;
    mask |= uint16_t(1u << k);
    if (!exactInFloat(m[k])) floats = false;
  }
  if (mask == 0 && !force) return 1;
  if (tag != 0) stream->BeginChunk(tag);
  stream->WriteWord(mask);
  bool ok = true;
  for (int k = 0; k < 16; ++k) {
    if (!(mask & (1u << k))) continue;
    const double v = m[k];
    if (floats) {
      stream->WriteFloat(float(v));
    } else if (!succeeded(stream->WriteArray(&v, 1, 8))) {
      ok = false;
    }
  }
  if (tag != 0) stream->EndChunk();
  return ok ? 1 : kFailed;
}

int MATRIX3D::Load(w5_STREAM* stream) {
  const uint16_t mask = stream->ReadWord();
  MATRIX3D r;
  r.IdentityMatrix();
  int n = 0;
  for (int k = 0; k < 16; ++k) n += (mask >> k) & 1;
  // The chunk's size tells which width the writer chose. A chunk too small for
  // the mask, or for the values the mask announces in either width, was cut
  // short: nothing of it is trusted and the matrix stays as it was.
  const uint32_t size = stream->ChunkSize();
  if (size < 2) return kFailed;
  const bool floats = size == uint32_t(2 + 4 * n);
  if (!floats && size < uint32_t(2 + 8 * n)) return kFailed;
  for (int k = 0; k < 16; ++k) {
    if (!(mask & (1u << k))) continue;
    if (floats) {
      r.m[k] = stream->ReadFloat();
    } else {
      double v = 0;
      if (!succeeded(stream->ReadArray(&v, 1, 8))) return kFailed;
      r.m[k] = v;
    }
  }
  *this = r;
  return 1;
}

uint32_t POINT3D::EncodeNormal(unsigned int scale) const {
  constexpr double pi = std::numbers::pi;
  const double r = std::sqrt(double(x) * x + double(y) * y);
  double phi = wrapTurn(p_GetAngleByXY(x, y));
  double theta = wrapTurn(p_GetAngleByXY(z, r));
  phi = wrapTurn(roundAngle(phi));
  theta = wrapTurn(roundAngle(theta));
  if (std::sin(theta) == 0.0) phi = 0;  // a pole has no azimuth
  const double S = scale;
  const uint32_t a = quantum(phi / (2 * pi) * S + 0.5);
  const uint32_t p = quantum(theta / pi * S + 0.5);
  return (a & 0xFFFFu) | (p << 16);
}

void POINT3D::DecodeNormal(unsigned int packed, unsigned int scale) {
  constexpr double pi = std::numbers::pi;
  // A zero scale quantises nothing; it decodes as the +z direction.
  const double S = scale == 0 ? HUGE_VAL : double(scale);
  const double phi = (packed & 0xFFFFu) / S * 2 * pi;
  const double theta = (packed >> 16) / S * pi;
  x = float(std::cos(phi) * std::sin(theta));
  y = float(std::sin(phi) * std::sin(theta));
  z = float(std::cos(theta));
}

// Reading a fuzzer's bytes as the values the targets need: integers over their
// whole range or near the sizes that matter, floats of any bit pattern (not a
// number and infinities included) or of a small range.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : fdp_(data, size) {}

  bool empty() { return fdp_.remaining_bytes() == 0; }
  size_t remaining() { return fdp_.remaining_bytes(); }

  template <typename T>
  T Any() {
    return fdp_.ConsumeIntegral<T>();
  }
  template <typename T>
  T In(T lo, T hi) {
    return fdp_.ConsumeIntegralInRange<T>(lo, hi);
  }
  bool Bool() { return fdp_.ConsumeBool(); }
  uint8_t Byte() { return fdp_.ConsumeIntegral<uint8_t>(); }

  // Any bit pattern, or a value of a small range.
  float Float(float small) {
    if (Bool()) return fdp_.ConsumeFloatingPointInRange<float>(-small, small);
    uint32_t bits = Any<uint32_t>();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  float Finite(float range) { return fdp_.ConsumeFloatingPointInRange<float>(-range, range); }
  double Double(double small) {
    if (Bool()) return fdp_.ConsumeFloatingPointInRange<double>(-small, small);
    uint64_t bits = Any<uint64_t>();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  // A 24.8 screen coordinate near a frame side of `size` pixels, near the edge-x
  // limit of +-32767 pixels, within 2^16 pixels, or anywhere an int32 reaches.
  int32_t Coordinate(int size) {
    switch (In(0, 3)) {
      case 0:
        return In<int32_t>(-8 * 256, (size + 8) * 256);
      case 1:
        return In<int32_t>(-32777 * 256, 32777 * 256);
      case 2:
        return In<int32_t>(-(1 << 24), 1 << 24);
      default:
        return Any<int32_t>();
    }
  }

  std::vector<uint8_t> Bytes(size_t n) { return fdp_.ConsumeBytes<uint8_t>(n); }
  std::vector<uint8_t> Rest() { return fdp_.ConsumeRemainingBytes<uint8_t>(); }

 private:
  FuzzedDataProvider fdp_;
};

// A property the target checks failed: the fuzzer keeps the input as a crash.
#define FUZZ_CHECK(cond, ...)                              \
  do {                                                     \
    if (!(cond)) {                                         \
      std::fprintf(stderr, "check failed: %s: ", #cond);   \
      std::fprintf(stderr, __VA_ARGS__);                   \
      std::fprintf(stderr, "\n");                          \
      std::abort();                                        \
    }                                                      \
  } while (0)

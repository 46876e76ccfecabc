// The exact divisions of edge and span setup against the plain integer division,
// and the fixed-point span depth against the floor formula it replaces, over the
// whole range of inputs each is used for.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "raster/edges.h"
#include "raster/walk.h"

namespace {

// The largest |n| the reciprocal product is exact for: below 2^64 / d (and an int64).
int64_t Bound(int32_t d) {
  const uint64_t b = ~uint64_t{0} / static_cast<uint64_t>(d);
  return b > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(b);
}

int64_t FloorDiv(int64_t n, int64_t d) {
  int64_t q = n / d;
  if (n % d != 0 && n < 0) --q;
  return q;
}

// Every divisor up to twice the reciprocal table (so the table, d = 1 and the plain
// division all run), with the dividends next to multiples of d, at zero, at the
// ends of the exact range and at random throughout it, both signs.
TEST(ExactDivision, QuotientIsTheTruncatedDivisionForEveryDivisor) {
  std::mt19937_64 rng(77);
  for (int32_t d = 1; d < 2 * kReciprocalTable; ++d) {
    const ExactDivisor div(d);
    const int64_t bound = Bound(d);
    const int64_t top = (bound / d) * d;  // the largest multiple of d in range
    std::vector<int64_t> ns = {0, 1, d - 1, d, d + 1, 2 * d - 1, 2 * d, top, top - 1,
                               bound, bound - 1, int64_t{1} << 40, (int64_t{1} << 41) - 1};
    for (int i = 0; i < 200; ++i) {
      const int64_t n = static_cast<int64_t>(rng() % static_cast<uint64_t>(bound));
      ns.push_back(n);
      ns.push_back(n - n % d);  // a multiple
      ns.push_back(n - n % d - 1);
    }
    for (int64_t n : ns) {
      if (n < 0 || n > bound) continue;
      ASSERT_EQ(div.Quotient(n), n / d) << n << " / " << d;
      ASSERT_EQ(div.Quotient(-n), -n / d) << -n << " / " << d;
    }
  }
}

// The floored quotient and remainder of the depth DDA, for the depth changes of
// int32 endpoints, over short and long runs.
TEST(ExactDivision, DepthRunsFloorTheirQuotient) {
  std::mt19937_64 rng(78);
  const int64_t changes[] = {0, 1, -1, 7, -7, INT32_MAX, INT32_MIN,
                             int64_t{INT32_MAX} - INT32_MIN, int64_t{INT32_MIN} - INT32_MAX};
  for (int32_t d : {1, 2, 3, 5, 1023, 1024, 1025, 65535, 65536, 1 << 24}) {
    std::vector<int64_t> ns(std::begin(changes), std::end(changes));
    for (int i = 0; i < 500; ++i)
      ns.push_back(static_cast<int64_t>(rng() % (uint64_t{1} << 33)) - (int64_t{1} << 32));
    for (int64_t n : ns) {
      const DepthDDA dda = DepthDDA::Over(0, n, d);
      const int64_t q = FloorDiv(n, d);
      ASSERT_EQ(dda.step, static_cast<int32_t>(q)) << n << " / " << d;
      ASSERT_EQ(dda.rem, n - q * d) << n << " / " << d;
    }
  }
}

// The depth at pixel k of a span is z0 + floor(k x change / width), modulo 2^32.
int32_t SpanDepthAt(int32_t z0, int64_t change, int32_t width, int64_t k) {
  return static_cast<int32_t>(static_cast<uint32_t>(z0) +
                              static_cast<uint32_t>(FloorDiv(k * change, width)));
}

raster::FixedDepth FixedOver(int32_t z0, int64_t change, int32_t width) {
  const ExactDivisor div(width);
  return raster::FixedDepth::Of(DepthDDA::Over(z0, change, div), div);
}

// The rounded-up fraction is nearest to carrying too early where the true
// fraction is largest: the pixel k whose k x rem mod width is width - g (g the
// common divisor of rem and width), the last such pixel of the span.
int64_t CriticalPixel(int64_t rem, int64_t width) {
  // Extended Euclid: g = gcd(rem, width) and rem x x = g (mod width).
  int64_t a = rem, b = width, x0 = 1, x1 = 0;
  while (b != 0) {
    const int64_t q = a / b;
    int64_t t = a - q * b;
    a = b;
    b = t;
    t = x0 - q * x1;
    x0 = x1;
    x1 = t;
  }
  const int64_t g = a, period = width / g;
  // k x rem = width - g (mod width)  <=>  k = -x0 (mod width / g).
  int64_t k = ((-x0) % period + period) % period;
  return k + (g - 1) * period;
}

TEST(FixedSpanDepth, EveryPixelIsExactWhereTheFractionIsLargest) {
  // Small widths: every remainder, every pixel.
  for (int32_t width : {2, 3, 7, 255, 1000, 1023, 1024, 1025}) {
    for (int64_t rem = 0; rem < width; ++rem) {
      const int64_t change = -5 * int64_t{width} + rem;
      raster::FixedDepth f = FixedOver(-1000, change, width);
      for (int64_t k = 0; k < width; ++k, f.Step())
        ASSERT_EQ(f.Z(), SpanDepthAt(-1000, change, width, k))
            << "width " << width << " change " << change << " pixel " << k;
    }
  }
  // Widths up to the limit of the fixed-point form: the critical pixel and the
  // last one, for remainders at random and at the ends.
  std::mt19937_64 rng(80);
  for (int32_t width : {40000, 46341, 65521, 65533, 65535, raster::kFixedDepthSpan}) {
    std::vector<int64_t> rems = {1, 2, width - 1, width - 2, width / 2};
    for (int i = 0; i < 3000; ++i) rems.push_back(static_cast<int64_t>(rng() % width));
    for (int64_t rem : rems) {
      if (rem == 0) continue;
      for (int64_t whole : {int64_t{0}, int64_t{-3}, int64_t{12345}}) {
        const int64_t change = whole * width + rem;
        for (int64_t k : {CriticalPixel(rem, width), int64_t{width} - 1}) {
          ASSERT_TRUE((k * rem) % width == width - std::gcd(rem, int64_t{width}) ||
                      k == width - 1);
          raster::FixedDepth f = FixedOver(7, change, width);
          f.Advance(static_cast<uint32_t>(k));
          ASSERT_EQ(f.Z(), SpanDepthAt(7, change, width, k))
              << "width " << width << " change " << change << " pixel " << k;
        }
      }
    }
  }
}

// Pixel by pixel and in skips, random endpoints over the whole int32 range.
TEST(FixedSpanDepth, StepsAndSkipsFollowTheFloorFormula) {
  std::mt19937_64 rng(79);
  for (int round = 0; round < 3000; ++round) {
    const int32_t width = round % 3 == 0 ? static_cast<int32_t>(1 + rng() % raster::kFixedDepthSpan)
                                         : static_cast<int32_t>(1 + rng() % 64);
    const int32_t z0 = static_cast<int32_t>(rng());
    const int32_t z1 = round % 7 == 0 ? (round % 2 ? INT32_MAX : INT32_MIN)
                                      : static_cast<int32_t>(rng());
    const int64_t change = int64_t{z1} - z0;
    raster::FixedDepth stepped = FixedOver(z0, change, width);
    const int64_t run = width < 200 ? width : 200;
    for (int64_t k = 0; k < run; ++k) {
      ASSERT_EQ(stepped.Z(), SpanDepthAt(z0, change, width, k))
          << "width " << width << " z " << z0 << ".." << z1 << " pixel " << k;
      stepped.Step();
    }
    for (int i = 0; i < 20; ++i) {
      const int64_t k = static_cast<int64_t>(rng() % static_cast<uint64_t>(width));
      raster::FixedDepth skipped = FixedOver(z0, change, width);
      skipped.Advance(static_cast<uint32_t>(k));
      ASSERT_EQ(skipped.Z(), SpanDepthAt(z0, change, width, k))
          << "width " << width << " z " << z0 << ".." << z1 << " pixel " << k;
    }
  }
}

// The narrow spans' stepper made in one division by a width fixed at compile time,
// for every such width: each pixel at the floor formula, for every small change,
// random ones and those at the limit of the one-division form.
TEST(FixedSpanDepth, OneDivisionStepperOfNarrowSpansFollowsTheFloorFormula) {
  std::mt19937_64 rng(81);
  for (int32_t width = 1; width <= kFixedDivisors; ++width) {
    std::vector<int64_t> changes = {INT32_MAX, -int64_t{INT32_MAX}, INT32_MAX - 1,
                                    -int64_t{INT32_MAX} + 1};
    for (int64_t c = -3 * width; c <= 3 * width; ++c) changes.push_back(c);
    for (int i = 0; i < 500; ++i)
      changes.push_back(static_cast<int64_t>(rng() % (uint64_t{INT32_MAX} * 2 + 1)) - INT32_MAX);
    for (int64_t change : changes) {
      const int32_t z0 = change < 0 ? INT32_MAX - 5 : INT32_MIN + 5 + static_cast<int32_t>(rng() % 100);
      WithDivisor(width, [&](const auto& div) {
        raster::FixedDepth f = raster::FixedDepth::Over(z0, change, div);
        for (int64_t k = 0; k < width; ++k, f.Step())
          ASSERT_EQ(f.Z(), SpanDepthAt(z0, change, width, k))
              << "width " << width << " change " << change << " pixel " << k;
      });
    }
  }
}

}  // namespace

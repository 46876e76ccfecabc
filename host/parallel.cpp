#include "parallel.h"

#include <atomic>

namespace w5host {
namespace {

std::atomic<unsigned> chosen{0};

}  // namespace

unsigned LoadThreads() {
  unsigned n = chosen.load(std::memory_order_relaxed);
  if (n != 0) return n;
  n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, 64u);
}

void SetLoadThreads(unsigned threads) { chosen.store(std::min(threads, 256u), std::memory_order_relaxed); }

}  // namespace w5host

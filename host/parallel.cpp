#include "parallel.h"

#include <atomic>

#include <sched.h>

namespace w5host {
namespace {

std::atomic<unsigned> chosen{0};

}  // namespace

unsigned LoadThreads() {
  unsigned n = chosen.load(std::memory_order_relaxed);
  if (n != 0) return n;
  // The cores this process may run on (taskset, a container's share), else all.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    n = unsigned(CPU_COUNT(&set));
  else
    n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, 64u);
}

void SetLoadThreads(unsigned threads) { chosen.store(std::min(threads, 256u), std::memory_order_relaxed); }

}  // namespace w5host

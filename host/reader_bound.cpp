#include "reader_bound.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace w5host {
namespace {

// The bound the readers of several processes share: the caps of the reading
// children alive at once add up to no more than `total`. It lives in memory
// shared by every process forked after it was made.
struct ReaderBound {
  pthread_mutex_t lock;
  pthread_cond_t freed;
  uint64_t total, taken;
};
ReaderBound* bound = nullptr;

}  // namespace

ReaderShare::ReaderShare(uint64_t need, double seconds) {
  if (bound == nullptr) {
    held_ = true;
    return;
  }
  need = std::min(need, bound->total);
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  const double whole = std::floor(seconds > 0 ? std::min(seconds, 1e6) : 1e6);
  until.tv_sec += time_t(whole);
  pthread_mutex_lock(&bound->lock);
  bool got = true;
  while (got && bound->taken + need > bound->total)
    got = pthread_cond_timedwait(&bound->freed, &bound->lock, &until) != ETIMEDOUT;
  if (got) bound->taken += need;
  pthread_mutex_unlock(&bound->lock);
  held_ = got;
  bytes_ = got ? need : 0;
}

ReaderShare::~ReaderShare() {
  if (bound == nullptr || bytes_ == 0) return;
  pthread_mutex_lock(&bound->lock);
  bound->taken -= bytes_;
  pthread_cond_broadcast(&bound->freed);
  pthread_mutex_unlock(&bound->lock);
}

void ShareReaderBound(uint64_t total) {
  if (bound != nullptr) return;
  void* shared = ::mmap(nullptr, sizeof(ReaderBound), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  auto* b = static_cast<ReaderBound*>(shared);
  pthread_mutexattr_t m;
  pthread_mutexattr_init(&m);
  pthread_mutexattr_setpshared(&m, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(&b->lock, &m);
  pthread_mutexattr_destroy(&m);
  pthread_condattr_t c;
  pthread_condattr_init(&c);
  pthread_condattr_setpshared(&c, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&c, CLOCK_MONOTONIC);
  pthread_cond_init(&b->freed, &c);
  pthread_condattr_destroy(&c);
  b->total = total, b->taken = 0;
  bound = b;
}

}  // namespace w5host

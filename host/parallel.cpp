#include "parallel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>

#include <sched.h>
#include <unistd.h>

namespace w5host {
namespace {

std::atomic<unsigned> chosen{0};

// Threads started once and kept, each woken for its own part of a call: a load
// makes dozens of parallel steps, and starting threads for each costs more than
// the small ones take.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // kept: its threads wait until the process ends
    return *pool;
  }

  void Run(std::size_t parts, void (*part)(void*, std::size_t), void* context) {
    thread_local bool inPart = false;
    if (inPart || ::getpid() != owner_ || !busy_.try_lock()) {
      for (std::size_t p = 0; p < parts; ++p) part(context, p);
      return;
    }
    std::lock_guard<std::mutex> hold(busy_, std::adopt_lock);
    while (workers_.size() + 1 < parts) {
      auto worker = std::make_unique<Worker>();
      const std::size_t p = workers_.size() + 1;
      std::thread([this, w = worker.get(), p] { Work(*w, p); }).detach();
      workers_.push_back(std::move(worker));
    }
    part_ = part, context_ = context;
    left_.store(parts - 1, std::memory_order_relaxed);
    for (std::size_t p = 1; p < parts; ++p) workers_[p - 1]->go.release();
    inPart = true;
    part(context, 0);
    inPart = false;
    done_.acquire();
  }

 private:
  struct Worker {
    std::binary_semaphore go{0};
  };

  Pool() : owner_(::getpid()) {}

  void Work(Worker& w, std::size_t p) {
    for (;;) {
      w.go.acquire();
      part_(context_, p);
      if (left_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.release();
    }
  }

  const pid_t owner_;
  std::mutex busy_;  // one call at a time
  std::vector<std::unique_ptr<Worker>> workers_;
  void (*part_)(void*, std::size_t) = nullptr;
  void* context_ = nullptr;
  std::atomic<std::size_t> left_{0};
  std::binary_semaphore done_{0};
};

}  // namespace

void RunParts(std::size_t parts, void (*part)(void*, std::size_t), void* context) {
  Pool::Get().Run(parts, part, context);
}

unsigned LoadThreads() {
  const unsigned n = chosen.load(std::memory_order_relaxed);
  return n != 0 ? n : AvailableCores();
}

unsigned AvailableCores() {
  unsigned n = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    n = unsigned(CPU_COUNT(&set));
  else
    n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, 64u);
}

void SetLoadThreads(unsigned threads) { chosen.store(std::min(threads, 256u), std::memory_order_relaxed); }

}  // namespace w5host

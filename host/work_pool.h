// Threads that share one frame's host work: the vertices' transform and the
// lighting, split into contiguous ranges. Every range is computed exactly as one
// thread computes it, so the results do not depend on how many threads there are
// or which of them takes which range.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace w5host {

class WorkPool {
 public:
  // threads counts the calling thread too: 0 or 1 start none.
  explicit WorkPool(unsigned threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  unsigned threads() const { return unsigned(workers_.size()) + 1; }
  // Runs job(part) for every part in [0, parts), on the caller and the workers;
  // returns when every part is done. Called from one thread at a time.
  void Run(unsigned parts, const std::function<void(unsigned)>& job);

 private:
  void Work();
  void Loop();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(unsigned)>* job_ = nullptr;
  unsigned parts_ = 0, busy_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
  std::atomic<unsigned> next_{0};
};

// Calls body(from, to) over [0, count) in contiguous ranges of whole multiples of
// grain (the last range takes the rest), on the pool when there is one and the
// work is large enough to share, else at once on the caller.
void SplitRanges(WorkPool* pool, std::size_t count, std::size_t grain, std::size_t least,
                 const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace w5host

/*
 * Runs a job's numbered parts on a fixed set of threads, the caller's among them. Run publishes
 * the job under the mutex and raises the generation that wakes the workers; the threads then claim
 * parts from one atomic counter, and Run returns once the workers have checked in. SplitRanges
 * cuts a count into grain-aligned ranges for Run.
 */
#include "work_pool.h"

#include <algorithm>

namespace w5host {

WorkPool::WorkPool(unsigned threads) {
  // Starts at 1 because the thread that calls Run works too.
  for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this] { Loop(); });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkPool::Work() {
  for (unsigned p; (p = next_.fetch_add(1, std::memory_order_relaxed)) < parts_;) (*job_)(p);
}

void WorkPool::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t seen = 0;
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    lock.unlock();
    Work();
    lock.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

void WorkPool::Run(unsigned parts, const std::function<void(unsigned)>& job) {
  if (workers_.empty() || parts <= 1) {
    for (unsigned p = 0; p < parts; ++p) job(p);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    parts_ = parts;
    next_.store(0, std::memory_order_relaxed);
    // Workers that find no part left count as well, so none still reads job_ or parts_ when Run
    // returns.
    busy_ = unsigned(workers_.size());
    ++generation_;
  }
  wake_.notify_all();
  Work();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  job_ = nullptr;
}

void SplitRanges(WorkPool* pool, std::size_t count, std::size_t grain, std::size_t least,
                 const std::function<void(std::size_t, std::size_t)>& body) {
  // A few ranges a thread, so that one slow thread holds up little.
  std::size_t parts = pool == nullptr || pool->threads() == 1
                          ? 1
                          : std::min<std::size_t>(pool->threads() * 4, count / std::max<std::size_t>(least, 1));
  if (parts <= 1) {
    if (count > 0) body(0, count);
    return;
  }
  std::size_t step = (count + parts - 1) / parts;
  // Rounding up to the grain can leave fewer parts: count 100, grain 16 and 8 parts give step 13,
  // then 16, so 7 ranges.
  step = (step + grain - 1) / grain * grain;
  parts = (count + step - 1) / step;
  pool->Run(unsigned(parts), [&](unsigned p) {
    const std::size_t from = std::size_t(p) * step;
    body(from, std::min(count, from + step));
  });
}

}  // namespace w5host

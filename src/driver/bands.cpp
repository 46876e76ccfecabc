// The workers of a frame drawn in bands.
#include "driver/bands.h"

namespace drv {

namespace {

int Held(int threads) {
  if (threads < 2) return 2;
  return threads > BandedFrame::kMaxThreads ? BandedFrame::kMaxThreads : threads;
}

}  // namespace

BandedFrame::BandedFrame(int threads, size_t partBytes)
    : threads_(Held(threads)),
      recorder_({&BandedFrame::Start, &BandedFrame::Wait, this}, Held(threads) * kBandsPerThread,
                partBytes) {}

BandedFrame::~BandedFrame() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void BandedFrame::Start(void* self, const raster::Recorder&, int part, int bands) {
  BandedFrame& f = *static_cast<BandedFrame*>(self);
  // The workers start with the first drawing, not with the setting: a host that
  // forks (the model reader) before its first frame does so with one thread, and
  // later only while the workers wait, holding nothing.
  if (f.workers_.empty()) {
    f.workers_.reserve(static_cast<size_t>(f.threads_ - 1));
    for (int i = 1; i < f.threads_; ++i) f.workers_.emplace_back([&f] { f.Work(); });
  }
  {
    std::lock_guard<std::mutex> lock(f.mutex_);
    f.part_ = part;
    f.bands_ = bands;
    f.next_.store(0, std::memory_order_relaxed);
    f.running_ = static_cast<int>(f.workers_.size());
    ++f.generation_;
  }
  f.start_.notify_all();
}

void BandedFrame::Wait(void* self) {
  BandedFrame& f = *static_cast<BandedFrame*>(self);
  f.DrawBands();
  std::unique_lock<std::mutex> lock(f.mutex_);
  f.done_.wait(lock, [&f] { return f.running_ == 0; });
}

void BandedFrame::DrawBands() {
  for (;;) {
    const int b = next_.fetch_add(1, std::memory_order_relaxed);
    if (b >= bands_) return;
    recorder_.DrawBand(part_, b);
  }
}

void BandedFrame::Work() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    DrawBands();
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --running_ == 0;
    }
    if (last) done_.notify_one();
  }
}

}  // namespace drv

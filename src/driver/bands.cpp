// The workers of a frame drawn in bands.
#include "driver/bands.h"

#include <algorithm>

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
  handed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

uint64_t BandedFrame::Drawn() const {
  return done_.empty() ? handedOver_ : *std::min_element(done_.begin(), done_.end());
}

void BandedFrame::Start(void* self, const raster::Recorder&, int part, int bands) {
  BandedFrame& f = *static_cast<BandedFrame*>(self);
  // The workers start with the first drawing, not with the setting: a host that
  // forks (the model reader) before its first frame does so with one thread, and
  // later only while the workers wait, holding nothing.
  if (f.workers_.empty()) {
    const int n = f.threads_;
    f.done_.assign(static_cast<size_t>(n), f.handedOver_);
    f.workers_.reserve(static_cast<size_t>(n));
    for (int w = 0; w < n; ++w) f.workers_.emplace_back([&f, w] { f.Work(w); });
  }
  {
    std::lock_guard<std::mutex> lock(f.mutex_);
    // The recorder hands a ring part over again only once it was waited for, so
    // the entry it takes is free.
    f.queue_[f.handedOver_ % raster::Recorder::kParts] = Handed{part, bands};
    f.numberOf_[part] = f.handedOver_;
    ++f.handedOver_;
  }
  f.handed_.notify_all();
}

void BandedFrame::Wait(void* self, int part) {
  BandedFrame& f = *static_cast<BandedFrame*>(self);
  std::unique_lock<std::mutex> lock(f.mutex_);
  const uint64_t until = part < 0 ? f.handedOver_ : f.numberOf_[part] + 1;
  f.finished_.wait(lock, [&f, until] { return f.Drawn() >= until; });
}

void BandedFrame::Work(int worker) {
  const int workers = threads_;
  for (;;) {
    Handed h;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const uint64_t next = done_[static_cast<size_t>(worker)];
      handed_.wait(lock, [&] { return stop_ || handedOver_ > next; });
      if (handedOver_ <= next) return;
      h = queue_[next % raster::Recorder::kParts];
    }
    for (int b = worker; b < h.bands; b += workers) recorder_.DrawBand(h.part, b);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++done_[static_cast<size_t>(worker)];
    }
    finished_.notify_all();
  }
}

}  // namespace drv

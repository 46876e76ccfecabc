// A frame drawn on several threads: the record of its primitives (raster/record.h)
// and the workers that draw it band by band.
//
// The library creates no threads of its own unless the host asks for more than one
// ("Render\ZB\Threads"): then the driver keeps one of these, whose threads - 1
// workers, started with the first drawing, draw the parts of the record handed
// over while the calling thread goes on recording, and wait, blocked, between them;
// while the calling thread waits for a drawing it draws bands too. The workers are
// joined when the object goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "raster/record.h"

namespace drv {

class BandedFrame {
 public:
  // The most threads a frame is drawn on, whatever the host asks for.
  static constexpr int kMaxThreads = 64;
  // Bands per thread: more bands than threads even out uneven rows, fewer keep the
  // primitives that cross a band's border, drawn once per band, few.
  static constexpr int kBandsPerThread = 2;

  // threads >= 2, held at kMaxThreads; the record's parts handed over at partBytes.
  explicit BandedFrame(int threads, size_t partBytes = raster::Recorder::kPartBytes);
  ~BandedFrame();
  BandedFrame(const BandedFrame&) = delete;
  BandedFrame& operator=(const BandedFrame&) = delete;

  raster::Recorder* Recorder() { return &recorder_; }
  int Threads() const { return threads_; }

 private:
  static void Start(void* self, const raster::Recorder& recorder, int part, int bands);
  static void Wait(void* self);
  void DrawBands();
  void Work();

  int threads_;
  raster::Recorder recorder_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  uint64_t generation_ = 0;  // one more for every drawing
  int running_ = 0;          // workers still drawing the current one
  bool stop_ = false;
  int part_ = 0;              // the part being drawn
  int bands_ = 0;
  std::atomic<int> next_{0};  // the next band to draw
};

}  // namespace drv

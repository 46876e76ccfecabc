// A frame drawn on several threads: the record of its primitives (raster/record.h)
// and the workers that draw it band by band.
//
// The library creates no threads of its own unless the host asks for more than one
// ("Render\ZB\Threads"): then the driver keeps one of these, whose `threads`
// workers, started with the first drawing, draw the parts of the record handed
// over while the calling thread goes on recording, and wait, blocked, when there is
// none; the calling thread, once it has recorded the frame, waits for them. Band b
// of every part is drawn by worker b mod threads, part after
// part in the order they were handed over, so that no band waits for another. The
// workers are joined when the object goes.
#pragma once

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
  static void Wait(void* self, int part);
  void Work(int worker);
  // Parts handed over that every worker has drawn.
  uint64_t Drawn() const;

  struct Handed {
    int part;
    int bands;
  };

  int threads_;
  raster::Recorder recorder_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable handed_;    // a part was handed over, or the end
  std::condition_variable finished_;  // a worker finished a part
  // Parts handed over, by number; a part's entry is reused once all have drawn it.
  Handed queue_[raster::Recorder::kParts] = {};
  uint64_t handedOver_ = 0;        // parts handed over so far
  uint64_t numberOf_[raster::Recorder::kParts] = {};  // of each ring part, its number
  std::vector<uint64_t> done_;     // per worker, the parts it has drawn
  bool stop_ = false;
};

}  // namespace drv

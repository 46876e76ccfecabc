// Where a model's load spent its time, step by step, summed over the loads of
// one thread since it was last cleared: what --verbose tells and the end-to-end
// benchmark reports.
#pragma once

#include <chrono>
#include <string>

namespace w5host {

struct LoadSplit {
  double read = 0;      // the file read and decoded into vertices and faces
  double join = 0;      // equal vertices joined
  double transfer = 0;  // the model handed over from the reading child
  double weld = 0;      // positions numbered for the faces to meet
  double faces = 0;     // faces sorted, triangulated and measured
  double normals = 0;
  double edges = 0;
  double rest = 0;      // lines, materials, lighting inputs

  // "read 12.0 ms, join 3.1 ms, ..."
  std::string Describe() const;
};

// This thread's split.
LoadSplit& ThisThreadLoadSplit();

// Adds the seconds since it was made to one step of the split when it ends.
class SplitTimer {
 public:
  explicit SplitTimer(double LoadSplit::*step) : step_(step), start_(std::chrono::steady_clock::now()) {}
  ~SplitTimer() { Lap(); }
  // Ends the step and starts the next.
  void Next(double LoadSplit::*step) {
    Lap();
    step_ = step;
  }
  SplitTimer(const SplitTimer&) = delete;
  SplitTimer& operator=(const SplitTimer&) = delete;

 private:
  void Lap() {
    const auto now = std::chrono::steady_clock::now();
    ThisThreadLoadSplit().*step_ += std::chrono::duration<double>(now - start_).count();
    start_ = now;
  }
  double LoadSplit::*step_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace w5host

// One bound the model readers of several processes share: the address-space
// caps of the reading children alive at once add up to no more than a total, so
// that a program's workers, each with its reader, cannot together take what one
// reader may take times the number of workers.
#pragma once

#include <cstdint>

namespace w5host {

// Makes the readers of this process and of every process it forks afterwards
// share the bound. A program that forks workers calls it once, before it forks
// them; without it readers are bound one by one only.
void ShareReaderBound(uint64_t total);

// A reader's share of the bound, held while it lives: its cap (all of the bound
// when the cap is larger), waited for within the seconds. held() says whether it
// was had; always when no bound is shared.
class ReaderShare {
 public:
  ReaderShare(uint64_t cap, double seconds);
  ~ReaderShare();
  ReaderShare(const ReaderShare&) = delete;
  ReaderShare& operator=(const ReaderShare&) = delete;
  bool held() const { return held_; }

 private:
  uint64_t bytes_ = 0;
  bool held_ = false;
};

}  // namespace w5host

// Fixtures for the conversion tests: a UTF-8 locale for the length of a test,
// texts that end right before an inaccessible page, and destinations with a
// guard zone behind them.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Runs each test under a UTF-8 locale and puts the previous one back.
class Utf8Locale : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr) << "no C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

// A zero-terminated text whose terminator is the last unit before a page that
// cannot be read: a conversion that looks one unit past the terminator faults.
template <typename C>
class EdgeText {
 public:
  explicit EdgeText(std::basic_string_view<C> text) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = (text.size() + 1) * sizeof(C);
    const size_t pages = (bytes + page - 1) / page + 1;
    size_ = pages * page;
    base_ = static_cast<char*>(
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    char* guard = base_ + (pages - 1) * page;
    mprotect(guard, page, PROT_NONE);
    C* start = reinterpret_cast<C*>(guard - bytes);
    std::memcpy(start, text.data(), text.size() * sizeof(C));
    start[text.size()] = C{};
    text_ = start;
  }
  ~EdgeText() { munmap(base_, size_); }
  EdgeText(const EdgeText&) = delete;
  EdgeText& operator=(const EdgeText&) = delete;

  const C* get() const { return text_; }

 private:
  char* base_ = nullptr;
  size_t size_ = 0;
  const C* text_ = nullptr;
};

// A destination of a given capacity followed by a guard zone, all filled with a
// marker value, so that a test sees every unit a conversion wrote.
template <typename C>
class Guarded {
 public:
  static constexpr size_t kGuard = 32;
  static constexpr C kMarker = static_cast<C>(0x5A);

  explicit Guarded(size_t capacity) : capacity_(capacity), units_(capacity + kGuard, kMarker) {}

  C* data() { return units_.data(); }
  const C& operator[](size_t i) const { return units_[i]; }
  // The zero-terminated text at the start, read within the capacity only.
  std::basic_string<C> text() const {
    size_t n = 0;
    while (n < capacity_ && units_[n] != C{}) ++n;
    return std::basic_string<C>(units_.data(), n);
  }
  bool terminated() const {
    for (size_t i = 0; i < capacity_; ++i)
      if (units_[i] == C{}) return true;
    return false;
  }
  // Whether the units from first on, or in [first, last), still hold the marker.
  bool untouchedFrom(size_t first) const { return untouchedBetween(first, units_.size()); }
  bool untouchedBetween(size_t first, size_t last) const {
    for (size_t i = first; i < last; ++i)
      if (units_[i] != kMarker) return false;
    return true;
  }

 private:
  size_t capacity_;
  std::vector<C> units_;
};

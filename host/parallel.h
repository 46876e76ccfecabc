// The host's own work spread over the machine's cores: loading, welding, normals,
// edges. Every routine here gives the same result whatever the number of threads,
// so that what is built, and so every picture, never depends on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace w5host {

// Threads the host's loading work uses: by default one a core the process may
// run on.
unsigned LoadThreads();
// 0 goes back to the default.
void SetLoadThreads(unsigned threads);
// The cores this process may run on (taskset, a container's share), else all.
unsigned AvailableCores();

// Runs part(context, p) for every p below parts, part 0 on the calling thread and
// each other on a thread of the host's pool, and returns when all are done. A
// call from inside a part, or while another thread's call runs, or in a child
// process forked since the pool started, runs every part on the calling thread.
void RunParts(std::size_t parts, void (*part)(void* context, std::size_t p), void* context);

// Calls fn(begin, end, part) on consecutive ranges covering [0, n), each at
// least grain long, one part per thread; returns when all are done.
template <typename Fn>
void ParallelRanges(std::size_t n, std::size_t grain, Fn&& fn) {
  std::size_t parts = std::min<std::size_t>(LoadThreads(), grain == 0 ? n : n / grain);
  if (parts <= 1) {
    if (n > 0) fn(std::size_t(0), n, std::size_t(0));
    return;
  }
  struct Call {
    Fn& fn;
    std::size_t n, parts;
  } call{fn, n, parts};
  RunParts(
      parts,
      [](void* context, std::size_t p) {
        Call& c = *static_cast<Call*>(context);
        c.fn(c.n * p / c.parts, c.n * (p + 1) / c.parts, p);
      },
      &call);
}

// How many parts ParallelRanges makes of n with that grain.
inline std::size_t ParallelParts(std::size_t n, std::size_t grain) {
  std::size_t parts = std::min<std::size_t>(LoadThreads(), grain == 0 ? n : n / grain);
  return parts == 0 ? 1 : parts;
}

// An allocator whose elements start uninitialised when made without a value, so
// that growing a large array costs nothing until its parts are written, each by
// the thread that fills it.
template <typename T>
struct UninitAllocator {
  using value_type = T;
  UninitAllocator() = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) { std::allocator<T>{}.deallocate(p, n); }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const UninitAllocator<U>&) const { return true; }
};

// Arrays of plain records that are always written in full after they are sized.
template <typename T>
using Records = std::vector<T, UninitAllocator<T>>;

// Sizes an array to n elements of value, written by every thread.
template <typename Vector, typename T>
void ParallelAssign(Vector& v, std::size_t n, const T& value) {
  v.resize(n);
  ParallelRanges(n, std::size_t(1) << 16, [&](std::size_t b, std::size_t e, std::size_t) {
    std::fill(v.begin() + b, v.begin() + e, value);
  });
}

// Sorts the contiguous range [first, last) by less: pieces sorted at once, then merged in pairs. The
// order is a sort's, so for a strict total order it is the one order there is.
template <typename It, typename Less>
void ParallelSort(It first, It last, Less less) {
  using T = typename std::iterator_traits<It>::value_type;
  const std::size_t n = std::size_t(last - first);
  const std::size_t parts = ParallelParts(n, 65536);
  if (parts <= 1) {
    std::sort(first, last, less);
    return;
  }
  std::vector<std::size_t> bounds(parts + 1);
  for (std::size_t p = 0; p <= parts; ++p) bounds[p] = n * p / parts;
  ParallelRanges(parts, 1, [&](std::size_t b, std::size_t e, std::size_t) {
    for (std::size_t p = b; p < e; ++p) std::sort(first + bounds[p], first + bounds[p + 1], less);
  });
  Records<T> scratch(n);
  bool inScratch = false;
  while (bounds.size() > 2) {
    const std::size_t runs = bounds.size() - 1, pairs = (runs + 1) / 2;
    // The ranges are contiguous: merged through pointers, between the two arrays.
    T* const data = &*first;
    auto src = [&](std::size_t i) { return (inScratch ? scratch.data() : data) + i; };
    auto dst = [&](std::size_t i) { return (inScratch ? data : scratch.data()) + i; };
    ParallelRanges(pairs, 1, [&](std::size_t b, std::size_t e, std::size_t) {
      for (std::size_t q = b; q < e; ++q) {
        const std::size_t lo = bounds[2 * q], mid = bounds[std::min(2 * q + 1, runs)],
                          hi = bounds[std::min(2 * q + 2, runs)];
        std::merge(src(lo), src(mid), src(mid), src(hi), dst(lo), less);
      }
    });
    std::vector<std::size_t> next;
    for (std::size_t i = 0; i < bounds.size(); i += 2) next.push_back(bounds[i]);
    if (next.back() != n) next.push_back(n);
    bounds.swap(next);
    inScratch = !inScratch;
  }
  if (inScratch) std::copy(scratch.begin(), scratch.end(), first);
}

}  // namespace w5host

/*
 * Drains a descriptor by alternating a bounded poll with a single read, checking one fixed
 * deadline before each wait.
 */
#include "child.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace w5host {

bool ReadUntilEnd(int fd, double seconds, std::string* got,
                  std::chrono::steady_clock::time_point* firstByte) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    // Waits at most a second at a time, which also keeps the millisecond count within poll's int.
    int r = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A failed read counts as the end too, so true says nothing about completeness.
    if (n <= 0) return true;
    if (got->empty() && firstByte != nullptr) *firstByte = Clock::now();
    got->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace w5host

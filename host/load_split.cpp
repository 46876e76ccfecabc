/*
 * Formats load times as one line of text and holds each thread's running sums.
 */
#include "load_split.h"

#include <cstdio>

namespace w5host {

std::string LoadSplit::Describe() const {
  char text[256];
  // The fields hold seconds, so 0.012 prints as 12.0 ms.
  std::snprintf(text, sizeof text,
                "read %.1f ms, join %.1f ms, transfer %.1f ms, weld %.1f ms, faces %.1f ms, "
                "normals %.1f ms, edges %.1f ms, rest %.1f ms",
                read * 1e3, join * 1e3, transfer * 1e3, weld * 1e3, faces * 1e3, normals * 1e3,
                edges * 1e3, rest * 1e3);
  return text;
}

LoadSplit& ThisThreadLoadSplit() {
  // Starts at zero on a thread's first call; references to it die with that thread.
  thread_local LoadSplit split;
  return split;
}

}  // namespace w5host

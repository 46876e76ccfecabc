// What is done to a captured picture after the driver's frame is read back:
// edge smoothing and the overlay text.
// Private to host/.
#pragma once

#include <string>
#include <vector>

#include "frame.h"

namespace w5host::frame {

// FXAA over the picture: edges found by luma contrast, their ends searched along
// the edge, and each edge pixel blended with its neighbour across it by its
// distance from the nearer end, or by the sub-pixel contrast where that is
// larger. Integer arithmetic throughout, so the bytes are the same on every
// machine. Alpha is kept.
void SmoothEdges(Image* image);

// Lines of text over the picture, each on a darkened band: at the top, centred
// (top set) or at the right edge, centred in height. Drawn with Pango into a
// memory surface and blended in, so that no display is needed.
void DrawText(Image* image, const std::vector<std::string>& lines, bool top);

}  // namespace w5host::frame

// What is done to a captured picture after the driver's frame is read back:
// the coverage of the drawing as alpha, edge smoothing and the overlay text.
// Private to host/.
#pragma once

#include <string>
#include <vector>

#include "frame.h"
#include "frame_readback.h"

namespace w5host::frame {

// Alpha from the depth buffer: 255 where the frame's depth was written, 0 where
// it still holds the clear value; a supersampled frame's alpha is its share of
// covered samples, (n * 255) / 4 of four. False when the driver shows no depth.
bool CoverageAlpha(DRIVER3D* driver, int scale, Image* image);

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

// The frame read back from the driver's colour buffer, and a supersampled frame
// filtered down to the size asked for.
#include "frame_readback.h"

#include <cstdio>
#include <filesystem>

#include "contract/codes.h"
#include "frame_finish.h"
#include "frame_state.h"

namespace w5host {

// Brings a drawn frame out of the driver as a top-down RGB picture. ReadDriverFrame checks the
// size and buffer the driver reports and gives a view of that buffer, not a copy, so the view is
// good only while the driver keeps it. Capture uses it while the frame is active, between Render
// and EndFrame, and halves a frame drawn at twice the size. Edge smoothing follows at the output
// size, and the texts come last so that they are not smoothed.
bool ReadDriverFrame(DRIVER3D* driver, DriverFrame* frame) {
  if (driver == nullptr) return false;
  const intptr_t w = driver->GetDriverData(kDriverDataWidth, 0);
  const intptr_t h = driver->GetDriverData(kDriverDataHeight, 0);
  const auto* bits = reinterpret_cast<const uint8_t*>(driver->GetDriverData(kDriverDataColorBits, 0));
  const auto size = static_cast<size_t>(driver->GetDriverData(kDriverDataColorSize, 0));
  if (bits == nullptr || w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return false;
  // Rounds the row up to a multiple of four bytes: 5 pixels take 15 bytes and a pitch of 16, so 4
  // such rows must make exactly 64 bytes.
  const size_t pitch = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  if (size != pitch * static_cast<size_t>(h)) return false;
  *frame = DriverFrame{static_cast<int>(w), static_cast<int>(h), bits, pitch};
  return true;
}

namespace {

std::string Range(const char* axis, double lo, double hi) {
  char text[96];
  std::snprintf(text, sizeof text, "%s: %g to %g", axis, lo, hi);
  return text;
}

// The models' numbers as f3d's metadata shows them: counts summed over the
// models, the bounds of them all.
std::vector<std::string> Metadata(const std::vector<ModelInfo>& infos, const Bounds& bounds) {
  size_t vertices = 0, faces = 0, lines = 0, points = 0, materials = 0;
  for (const ModelInfo& m : infos) {
    vertices += m.vertices, faces += m.faces, lines += m.lines, points += m.points;
    materials += m.materials.size();
  }
  std::vector<std::string> out = {
      "vertices: " + std::to_string(vertices), "faces: " + std::to_string(faces),
      "lines: " + std::to_string(lines),       "points: " + std::to_string(points),
      "materials: " + std::to_string(materials)};
  if (bounds.valid) {
    out.push_back(Range("x", bounds.min[0], bounds.max[0]));
    out.push_back(Range("y", bounds.min[1], bounds.max[1]));
    out.push_back(Range("z", bounds.min[2], bounds.max[2]));
  }
  return out;
}

}  // namespace

bool FrameRenderer::Capture(Image* image, FrameError* error) {
  State& s = *state_;
  if (!s.active) return frame::Fail(error, FrameStatus::kFailure, "no frame drawn to capture");
  auto start = frame::Clock::now();
  DriverFrame drawn;
  if (!ReadDriverFrame(s.driver, &drawn))
    return frame::Fail(error, FrameStatus::kFailure, "the driver has no frame to hand over");
  // The factor comes from the size actually drawn, not from the modes, which may have changed
  // since Render. A frame that is not exactly double both ways is copied pixel for pixel.
  const int scale = (drawn.width == s.width * 2 && drawn.height == s.height * 2) ? 2 : 1;
  image->width = drawn.width / scale;
  image->height = drawn.height / scale;
  image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
  uint8_t* out = image->rgb.data();
  for (int y = 0; y < image->height; ++y) {
    // The row is looked up afresh for each y, which turns the bottom-up buffer over and skips the
    // padding at the row ends.
    const uint8_t* a = drawn.Row(y * scale);
    if (scale == 1) {
      for (int x = 0; x < drawn.width; ++x, a += 3, out += 3) {
        out[0] = a[2];
        out[1] = a[1];
        out[2] = a[0];
      }
      continue;
    }
    // The 2 x 2 box filter of a supersampled frame, truncating as the driver's
    // own downsampling does.
    const uint8_t* b = drawn.Row(y * scale + 1);
    // Each step passes two source pixels in both rows. The sum is taken in int, so it cannot
    // overflow a byte: 10, 11, 11 and 11 give 43 / 4 = 10. Writing to 2 - k turns blue, green, red
    // into red, green, blue.
    for (int x = 0; x < image->width; ++x, a += 6, b += 6, out += 3)
      for (int k = 0; k < 3; ++k)
        out[2 - k] = static_cast<uint8_t>((a[k] + a[k + 3] + b[k] + b[k + 3]) / 4);
  }
  // A reused image may still hold alpha from an earlier picture; RenderImage fills it in after
  // both its captures.
  image->alpha.clear();
  if (s.modes.fxaa) frame::SmoothEdges(image);
  if (s.modes.showFilename) {
    std::vector<std::string> names;
    for (const ModelInfo& m : s.infos) names.push_back(std::filesystem::path(m.path).filename().string());
    frame::DrawText(image, names, true);
  }
  if (s.modes.showMetadata) frame::DrawText(image, Metadata(s.infos, s.bounds), false);
  s.timings.raster += frame::Since(start);
  return true;
}

}  // namespace w5host

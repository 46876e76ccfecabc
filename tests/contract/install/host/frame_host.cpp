// A tool of its own over the installed reference host: a frame drawn through the
// frame API into a PNG, read back and checked.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "frame host: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: frame_host WORK_DIR");
  const std::string png = std::string(argv[1]) + "/frame.png";

  drvsoft::FrameError error;
  auto renderer = drvsoft::FrameRenderer::Create(&error, PLUGIN_PATH);
  if (!renderer) Fail(error.message);
  drvsoft::RenderModes modes;
  modes.background = {0.0f, 0.0f, 1.0f};
  renderer->SetModes(modes);
  drvsoft::Image image, back;
  if (!renderer->SetSize(40, 30, &error) || !renderer->RenderImage(&image, &error) ||
      !drvsoft::WritePng(png, image, &error) || !drvsoft::ReadPng(png, &back, &error))
    Fail(error.message);

  if (back.width != 40 || back.height != 30 || back.rgb != image.rgb) Fail("the PNG differs");
  for (int y = 0; y < back.height; ++y)
    for (int x = 0; x < back.width; ++x) {
      const uint8_t* p = back.Pixel(x, y);
      if (p[0] != 0 || p[1] != 0 || p[2] != 255) Fail("a pixel is not the background");
    }
  std::printf("drew a 40x30 frame into %s\n", png.c_str());
  return 0;
}

// A tool of its own over the installed reference host: a one-triangle model file
// drawn through the frame API into a PNG, read back and checked.
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
  const std::string dir = argv[1];
  const std::string model = dir + "/host-triangle.obj", png = dir + "/host-triangle.png";
  std::ofstream(model) << "v -1 -1 0\nv 1 -1 0\nv 0 1 0\nf 1 2 3\n";

  w5host::FrameError error;
  auto renderer = w5host::FrameRenderer::Create(&error, PLUGIN_PATH);
  if (!renderer) Fail(error.message);
  w5host::RenderModes modes;
  modes.background = {0.0f, 0.0f, 1.0f};
  modes.color = w5host::Rgb{1.0f, 1.0f, 1.0f};
  renderer->SetModes(modes);
  w5host::Image image, back;
  if (!renderer->LoadModel(model, &error) || !renderer->SetSize(40, 30, &error) ||
      !renderer->SetCamera(w5host::CameraOptions{}, &error) ||
      !renderer->RenderImage(&image, &error) || !w5host::WritePng(png, image, &error) ||
      !w5host::ReadPng(png, &back, &error))
    Fail(error.message);

  // The corner shows the background; the middle of the fitted triangle does not.
  if (back.width != 40 || back.height != 30 || back.rgb != image.rgb) Fail("the PNG differs");
  const uint8_t* corner = back.Pixel(0, 0);
  const uint8_t* middle = back.Pixel(20, 16);
  if (corner[0] != 0 || corner[1] != 0 || corner[2] != 255) Fail("the corner is not background");
  if (middle[0] == 0 && middle[1] == 0) Fail("no triangle in the middle");
  std::printf("drew %s into %s\n", model.c_str(), png.c_str());
  return 0;
}

// Presentation into the window, capture into a host picture, the 2 x 2 downsampling
// of a double-size image, and the bookkeeping of background and texture pictures.
#include <cstdlib>
#include <cstring>

#include "driver/IZB.h"
#include <gtk/gtk.h>
#include "driver/pixels.h"

int IZB::Present(GdkDrawable* drawable, tagRECT*) {
  DrawRecorded();
  // Only a driver whose frame is the active one has anything to show; presenting
  // another driver's state, or an empty one, draws nothing and keeps the capture
  // waiting for a presentation that draws.
  if (drawable == nullptr || !IsActive()) return 1;
  const int w = ps.width, h = ps.height;
  if (w <= 0 || h <= 0) return 1;

  const size_t rowBytes = static_cast<size_t>(w) * 3;
  uint8_t* image = static_cast<uint8_t*>(std::malloc(rowBytes * static_cast<size_t>(h)));
  if (image == nullptr) return 1;

  GdkGC* gc = gdk_gc_new(drawable);
  const uint8_t* bits = ps.colorBits;
  const size_t pitch = ps.colorPitch;
  // The buffer is stored bottom-up in blue-green-red order; the window takes
  // top-down red-green-blue rows without padding.
  for (int r = 0; r < h; ++r)
    drv::SwapRow24(bits + static_cast<size_t>(h - 1 - r) * pitch, image + rowBytes * r, w);
  gdk_draw_rgb_image(drawable, gc, 0, 0, w, h, GDK_RGB_DITHER_NORMAL, image,
                     static_cast<gint>(rowBytes));
  std::free(image);

  if (pendingImage != nullptr) {
    GetImage(pendingImage);
    pendingImage = nullptr;
  }
  g_object_unref(gc);
  return 1;
}

int IZB::SetImage(w5_PICTURE* picture) {
  pendingImage = picture;
  return 1;
}

int IZB::GetImage(w5_PICTURE* picture) {
  DrawRecorded();
  if (picture == nullptr || !IsActive()) return 0;
  const int w = ps.width, h = ps.height;
  if (picture->imageWidth != w || picture->imageHeight != h) return 0;
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  const size_t pitch = ps.colorPitch;
  for (int m = 0; m < h; ++m) {
    uint8_t* row = picture->GetRow(h - 1 - m);
    if (row != nullptr) std::memcpy(row, ps.colorBits + static_cast<size_t>(m) * pitch, rowBytes);
  }
  return 1;
}

int IZB::Resample(const unsigned char* source, int sourcePitch) {
  // Like everything that writes the frame, the downsampling works only while the
  // driver's frame is the active one; it goes through the driver's own copy of the
  // layout.
  DrawRecorded();
  if (source == nullptr || !IsActive()) return 0;
  const ptrdiff_t srcPitch = sourcePitch;
  const size_t pitch = state.colorPitch;
  for (int y = 0; y < height; ++y) {
    if (context != nullptr) {
      if (context->interruptProc != nullptr &&
          static_cast<uint8_t>(context->interruptProc(context, context->interruptParam)) == 0)
        return 1;
      if (context->cancelFlag != 0) return 1;
    }
    const unsigned char* a = source + 2 * y * srcPitch;
    const unsigned char* b = a + srcPitch;
    uint8_t* out = colorBuffer + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x, a += 6, b += 6, out += 3) {
      for (int k = 0; k < 3; ++k)
        out[k] = static_cast<uint8_t>((a[k] + a[k + 3] + b[k] + b[k + 3]) / 4);
    }
  }
  return 1;
}

int IZB::SetBkImage(TPicture* picture) {
  DrawRecorded();
  // The new picture is held before the old one is let go, so setting the current
  // picture again never destroys it.
  if (picture != nullptr) picture->AddRef();
  if (bkImage != nullptr) bkImage->Release();
  bkImage = picture;
  return 1;
}

int IZB::LoadTexture(TPicture* picture, unsigned char load, int, unsigned char) {
  // The record reads texels from the pictures as they are now.
  DrawRecorded();
  // The rasterizer reads texels straight from the picture; loading only records
  // the size the picture had.
  if (picture != nullptr && load != 0) {
    picture->loadedWidth = picture->picWidth;
    picture->loadedHeight = picture->picHeight;
  }
  return 1;
}

int IZB::UpdateSubTexture(TPicture* picture, int level, int, int, int, int, unsigned char flag) {
  // The whole picture counts as reloaded.
  return static_cast<bool>(LoadTexture(picture, 1, level, flag)) ? 1 : 0;
}

// Selecting a material layer as the current texture of the raster state.
#include <cstdint>

#include "contract/records.h"
#include "driver/IZB.h"
#include "raster/texel.h"

namespace {

void ClearTexture() {
  ps.getPixel = nullptr;
  ps.texBits = nullptr;
  ps.texInfo = nullptr;
}

bool UsableDepth(int bits) { return bits == 8 || bits == 24 || bits == 32; }

}  // namespace

void IZB::SelectMaterial(MATERIAL3D* mat, int layer) {
  // The material alone is the cache key: another layer of the current material
  // changes nothing.
  if (mat == ps.material) return;
  ps.material = mat;
  if (mat == nullptr || layer < 0 || layer >= kLayerCount) {
    ClearTexture();
    return;
  }

  TPicture* picture = mat->layers[layer].layerPicture;
  if (picture == nullptr || picture->bitmapInfo == nullptr) {
    ClearTexture();
    return;
  }
  int bits = picture->bitmapInfo->biBitCount;
  bool direct = bits == 8 || bits == 24 || (bits == 32 && picture->directUse < 0);
  if (!direct) {
    picture = picture->converted != nullptr ? picture->converted : picture->ConvertPicture(1);
    if (picture == nullptr || picture->bitmapInfo == nullptr) {
      ClearTexture();
      return;
    }
    bits = picture->bitmapInfo->biBitCount;
  }

  // A picture without texels, with rows the fetch cannot address (a depth other than
  // 8, 24 or 32 bits, a stride shorter than a row, top-down rows) or of no size has
  // nothing a fetch could read; it selects no texture, so textured fills draw nothing
  // instead of dividing by a zero size or reading outside the rows.
  const tagBITMAPINFOHEADER* info = picture->bitmapInfo;
  int64_t width = info->biWidth, height = info->biHeight;
  if (picture->bits == nullptr || !UsableDepth(bits) || width <= 0 || height <= 0 ||
      picture->stride < width * (bits / 8)) {
    ClearTexture();
    return;
  }

  ps.texInfo = picture->bitmapInfo;
  ps.texBits = picture->bits;
  ps.texWidth = static_cast<uint32_t>(width);
  ps.texHeight = static_cast<uint32_t>(height);
  ps.texMaxU = static_cast<uint32_t>(width - 1);
  ps.texMaxV = static_cast<uint32_t>(height - 1);
  ps.texPitch = static_cast<uint32_t>(picture->stride);
  ps.texHasAlpha = bits == 32 ? 1 : 0;
  ps.getPixel = bits == 32 ? GetPIXEL_32 : bits == 24 ? GetPIXEL_24 : GetPIXEL_8;
}

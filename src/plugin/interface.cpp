// The base behaviour of the interface classes shared with the host.
#include "contract/interface.h"
#include "contract/records.h"

uint32_t w5_interface::AddRef() { return ++refCount; }

uint32_t w5_interface::Release() {
  uint32_t count = --refCount;
  if (count != 0) return count;
  DeleteThis();
  return 0;
}

// The base bodies of the pure slots, for explicit calls.
void w5_interface::DeleteThis() {}
const char* w5_EXTENSION::GetInterfaceName() { return "w5_extension"; }

uint32_t w5_EXTENSION::GetInterfaceVersion() { return 0; }
bool w5_EXTENSION::IsTypeOf(const char* name) { return AsciiEqualNoCase(name, "w5_extension"); }
int w5_EXTENSION::SetParam(int, uintptr_t, w5_VALUETYPE) { return 0; }
int w5_EXTENSION::GetParam(int, uintptr_t, w5_VALUETYPE) { return 0; }

namespace {
constexpr int kUnsupportedExtension = -4;
}

int w5_EXTENSION::QueryInfo(w5_XMLNODE*, unsigned int) { return kUnsupportedExtension; }
int w5_EXTENSION::Invoke(int, w5_PARAM*, w5_CONTEXT*) { return kUnsupportedExtension; }

w5_DRIVER::w5_DRIVER()
    : scene(nullptr),
      bkImage(nullptr),
      viewport(nullptr),
      context(nullptr),
      width(0),
      height(0),
      hostWords{0, 0},
      hostFloats{1.0f, 1.0f},
      hostTail(0) {}

DRIVER3D::DRIVER3D() : errorProc(DRIVER_Error), getDataProc(DRIVER_GetData) {
  widget = nullptr;
  matrix.IdentityMatrix();
}

// Keeps a background picture loaded as a texture while any driver uses it; the
// picture counts its users itself.
int DRIVER3D::SetBkImage(TPicture* picture) {
  if (picture != nullptr && picture == bkImage && picture->dirtyW != 0 && picture->dirtyH != 0 &&
      picture->partialUpdate != 0) {
    UpdateSubTexture(picture, 0, picture->dirtyX, picture->dirtyY, picture->dirtyW, picture->dirtyH,
                     1);
    return 1;
  }
  // The new picture is held first, so that letting the old one go can never
  // destroy it when both are the same.
  if (picture != nullptr) picture->AddRef();
  if (bkImage != nullptr) {
    if (--bkImage->texUseCount == 0) LoadTexture(bkImage, 0, 0, 1);
    bkImage->Release();
    bkImage = nullptr;
  }
  if (picture == nullptr) return 1;
  bkImage = picture;
  if (picture->texUseCount == 0) LoadTexture(picture, 1, 0, 1);
  ++picture->texUseCount;
  return 1;
}

void DRIVER_Error(const char* text) {
  if (api != nullptr) api->Message(0, text);
}

uint32_t DRIVER_GetData(TSCENE3D* scene, uint32_t code) {
  const RENDERSETTINGS3D* settings = scene != nullptr ? scene->settings : nullptr;
  switch (code) {
    case 1: return settings ? settings->dataWord1 : 4096;
    case 2: return settings ? settings->dataByte2 : 1;
    case 3: return (scene && scene->colorTable) ? scene->colorTable->entry[kColorFog] : 0;
    case 4: return settings ? settings->dataByte4 : 32;
    case 8: return settings ? settings->twoSidedColoring : 0;
    case 9: return settings ? settings->dataByte9 : 0;
    default: return 0;
  }
}

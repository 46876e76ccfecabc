// The driver object: construction, attachment, the frame buffers, activation, the
// clears and the render phases.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "driver/IZB.h"
#include "driver/bands.h"
#include "driver/pixels.h"

static_assert(std::is_trivially_copyable_v<POLYGONstruct>,
              "the raster state is copied and zeroed bytewise");

namespace {

constexpr int32_t kFarthest = 0x7fffffff;
constexpr wchar_t kOutOfMemory[] = L"Out Of Memory";

void ZeroRasterState() { std::memset(static_cast<void*>(&ps), 0, sizeof ps); }

void ReportOutOfMemory() {
  if (api != nullptr) api->ShowMessage(0, kOutOfMemory);
}

// Sizes are worked out in 64 bits; a buffer whose size does not fit the 32-bit
// size fields cannot be addressed by the raster state and is treated like a
// failed allocation.
constexpr int64_t kMaxBufferBytes = std::numeric_limits<int32_t>::max();

// The bytes of `rows` rows of `pitch` bytes each, held just above the largest
// buffer once it passes it: two sides near the int limit would overflow even 64
// bits.
int64_t BufferBytes(int64_t pitch, int64_t rows) {
  if (pitch <= 0 || rows <= 0) return 0;
  return pitch > kMaxBufferBytes / rows ? kMaxBufferBytes + 1 : pitch * rows;
}

int32_t Saturate32(int64_t v) {
  return v > kMaxBufferBytes ? static_cast<int32_t>(kMaxBufferBytes) : static_cast<int32_t>(v);
}

void* AllocateBuffer(int64_t bytes) {
  if (bytes <= 0 || bytes > kMaxBufferBytes) return nullptr;
  return std::malloc(static_cast<size_t>(bytes));
}

uint8_t Channel(uint32_t colour, int shift) { return static_cast<uint8_t>(colour >> shift); }

}  // namespace

IZB::IZB() {
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  ReadRegistry();
  lineProc = DrawSolidLine;
}

IZB::~IZB() {
  lockRender.Enter();
  DoneBuffers();
  ZeroRasterState();
  lockRender.Leave();
  if (bkImage != nullptr) bkImage->Release();
}

void IZB::DeleteThis() { delete this; }

const char* IZB::GetInterfaceName() { return kDriverName; }

uint32_t IZB::GetInterfaceVersion() { return kInterfaceVersion; }

int IZB::Attach(GtkWidget* w, w5_VIEWPORT* vp, w5_DRIVER* other, unsigned int) {
  widget = w;
  viewport = vp;
  // A viewport that refers to no host object gives no scene.
  scene = (vp != nullptr && vp->source != nullptr) ? vp->source->scene : nullptr;
  if (scene != nullptr && other == nullptr) scene->driver = this;
  return 1;
}

void IZB::DeAttach() {}

void IZB::SetSize(int w, int h) {
  lockRender.Enter();
  DrawRecorded();
  if (w > 0 && h > 0 && (w != width || h != height)) {
    width = w;
    height = h;
    DoneBuffers();
    InitBuffers();
  }
  lockRender.Leave();
}

void IZB::InitBuffers() {
  const int64_t w = width, h = height;
  const int64_t colorPitch = ((w * 24 + 31) / 32) * 4;
  const int64_t zPitch = w * 4;
  const int64_t colorBytes = BufferBytes(colorPitch, h);
  const int64_t zBytes = BufferBytes(zPitch, h);

  colorSize = Saturate32(colorBytes);
  zCells = Saturate32(zBytes) / 4;

  colorBuffer = static_cast<uint8_t*>(AllocateBuffer(colorBytes));
  if (colorBuffer == nullptr) ReportOutOfMemory();
  zBuffer = static_cast<int32_t*>(AllocateBuffer(zBytes));
  if (zBuffer == nullptr) ReportOutOfMemory();

  if (colorBuffer != nullptr && zBuffer != nullptr) {
    SetFrame(state, colorBuffer, zBuffer, width, height);
  } else {
    // A frame with a missing buffer is no frame: the other buffer is let go too,
    // and the raster state gets an empty drawable area so that no routine draws.
    // The sizes stay set, which is how the host learns of the failure.
    DoneBuffers();
    SetFrame(state, nullptr, nullptr, 0, 0);
  }
  _Activate();
}

void IZB::DoneBuffers() {
  DrawRecorded();
  std::free(colorBuffer);
  colorBuffer = nullptr;
  std::free(zBuffer);
  zBuffer = nullptr;
}

void IZB::DrawRecorded() {
  if (bands) bands->Recorder()->Draw();
}

void IZB::ApplyThreads() {
  const bool wanted = threads > 1;
  if (bands && (!wanted || bands->Threads() != threads)) {
    DrawRecorded();
    if (ps.recorder == bands->Recorder()) ps.recorder = nullptr;
    bands.reset();
  }
  if (wanted && !bands) {
    bands = std::make_unique<drv::BandedFrame>(threads);
    // The active state takes the recorder too when it is this driver's frame.
    if (IsActive()) ps.recorder = bands->Recorder();
  }
  state.recorder = bands ? bands->Recorder() : nullptr;
}

void IZB::_Activate() {
  DrawRecorded();
  std::memcpy(static_cast<void*>(&ps), &state, sizeof ps);
  SelectMaterial(nullptr, 0);
}

void IZB::Activate(bool on) {
  if (on) {
    lockRender.Enter();
    _Activate();
  } else {
    DrawRecorded();
    ZeroRasterState();
    lockRender.Leave();
  }
}

bool IZB::IsActive() const {
  return colorBuffer != nullptr && zBuffer != nullptr && ps.colorBits == colorBuffer &&
         ps.zBits == zBuffer;
}

int IZB::SetMatrix(const MATRIX3D* m) {
  if (m != nullptr)
    std::memcpy(&matrix, m, sizeof matrix);
  else
    matrix.IdentityMatrix();
  return 1;
}

void IZB::SetPos(int x, int y) {
  posX = x;
  posY = y;
}

void IZB::OffsetZ(int n) {
  const uint32_t step = static_cast<uint32_t>(n) << 16;
  ps.zOffset = static_cast<int32_t>(static_cast<uint32_t>(ps.zOffset) - step);
}

void IZB::Clear(uint32_t colour) {
  DrawRecorded();
  if (!IsActive()) return;
  ClearConstantColor(colour);
  ClearZBuffer();
  track_erase(widget);
}

void IZB::ClearZBuffer() {
  DrawRecorded();
  if (!IsActive()) return;
  drv::FillCells32(ps.zBits, zCells, kFarthest);
}

void IZB::ClearConstantColor(uint32_t c1) {
  DrawRecorded();
  if (!IsActive()) return;
  const int w = ps.width, h = ps.height;
  const size_t pitch = ps.colorPitch;
  uint8_t* const bits = ps.colorBits;
  if (w <= 0 || h <= 0) return;

  // Without a scene or its colour record there is no second colour: a flat clear.
  const uint32_t c2 = (scene != nullptr && scene->colorTable != nullptr)
                          ? scene->colorTable->entry[kColorBackground2]
                          : c1;

  if (c2 != c1 && h > 2) {
    // The top row is c1 and the bottom row c2; t runs 0..256 down the rows.
    const int64_t last = h - 1;
    for (int64_t r = 0; r < h; ++r) {
      const uint32_t t = static_cast<uint32_t>((r * 256) / last);
      auto mix = [t](uint32_t a, uint32_t b) {
        return static_cast<uint8_t>((a * (256 - t) + b * t) / 256);
      };
      const uint8_t red = mix(Channel(c1, 0), Channel(c2, 0));
      const uint8_t green = mix(Channel(c1, 8), Channel(c2, 8));
      const uint8_t blue = mix(Channel(c1, 16), Channel(c2, 16));
      drv::FillRow24(bits + static_cast<size_t>(last - r) * pitch, w, blue, green, red);
    }
    return;
  }

  drv::FillRow24(bits, w, Channel(c1, 16), Channel(c1, 8), Channel(c1, 0));
  for (int m = 1; m < h; ++m) std::memcpy(bits + static_cast<size_t>(m) * pitch, bits, pitch);
}

int IZB::RenderPhase(RPHASE phase) {
  switch (phase) {
    case RPHASE_ACTIVATE:
      Activate(true);
      break;
    case RPHASE_DEACTIVATE:
      Activate(false);
      break;
    case RPHASE_SCALE:
      if (scene != nullptr && scene->outputScale > 1.0f) ps.scaledOutput = 1;
      break;
    case RPHASE_FOG:
      if (scene != nullptr && scene->settings != nullptr && scene->colorTable != nullptr &&
          (scene->settings->flags & kSettingsFog) != 0)
        ApplyFog(scene->colorTable->entry[kColorFog]);
      break;
    case RPHASE_RESET_SCALE:
      ps.doubleCoords = 0;
      ps.scaledOutput = 0;
      break;
    default:
      break;
  }
  return 1;
}

// The driver's settings and the host's questions: host settings, typed parameters,
// capabilities, information strings, driver data and the wireframe depth bias.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>

#include "contract/codes.h"
#include "driver/IZB.h"

namespace {

constexpr char kKeyUse2Thread[] = "Render\\ZB\\Use2Thread";
constexpr char kKeyRefine[] = "Render\\ZB\\Refine";
constexpr int32_t kSettingDefault = 1;

constexpr int kParamDepthTest = 1001;
constexpr int kParamCameraFlag = 1002;
constexpr int kParamLineWidth = 1003;

constexpr int kShiftScale = 100000;

bool ReadSetting(const char* key) {
  // Without a host the settings are as if never set: the default.
  if (api == nullptr) return kSettingDefault != 0;
  return api->GetSetting(0, key, kSettingDefault) != 0;
}

w5_CAMERA* CameraOf(const w5_VIEWPORT* viewport) {
  return viewport != nullptr ? viewport->camera : nullptr;
}

}  // namespace

void IZB::ReadRegistry() {
  use2Thread = ReadSetting(kKeyUse2Thread);
  refine = ReadSetting(kKeyRefine);
  threads = api != nullptr ? api->GetSetting(0, kSettingThreads, 0) : 0;
  ApplyThreads();
}

int IZB::Notify(DNOTIFY code, unsigned int) {
  if (code != DNOTIFY_SETTINGS) return 0;
  const bool before = use2Thread;
  ReadRegistry();
  if (use2Thread != before && scene != nullptr) scene->SettingsChanged();
  return 0;
}

int IZB::SetParam(int code, uintptr_t value, w5_VALUETYPE type) {
  switch (code) {
    case kParamDepthTest:
      ps.zOverride = value == 0 ? 1 : 0;
      return 1;
    case kParamCameraFlag: {
      w5_CAMERA* camera = CameraOf(viewport);
      if (camera == nullptr) return 0;
      camera->cameraFlag = value != 0;
      return 1;
    }
    case kParamLineWidth:
      if (type == w5_VALUE_FLOAT_PTR) {
        if (value == 0) return 0;
        std::memcpy(&lineWidth, reinterpret_cast<const void*>(value), sizeof lineWidth);
        return 1;
      }
      if (type == w5_VALUE_UINT) {
        lineWidth = static_cast<float>(static_cast<uint32_t>(value));
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

int IZB::GetParam(int code, uintptr_t value, w5_VALUETYPE type) {
  switch (code) {
    case kParamDepthTest:
      return ps.zOverride == 0 ? 1 : 0;
    case kParamCameraFlag: {
      const w5_CAMERA* camera = CameraOf(viewport);
      return (camera != nullptr && camera->cameraFlag != 0) ? 1 : 0;
    }
    case kParamLineWidth:
      if (type == w5_VALUE_FLOAT_PTR) {
        if (value == 0) return 0;
        std::memcpy(reinterpret_cast<void*>(value), &lineWidth, sizeof lineWidth);
        return 1;
      }
      // Asked for as an integer, the width is not filled in: the value comes back.
      if (type == w5_VALUE_UINT) return static_cast<int>(static_cast<uint32_t>(value));
      return 0;
    default:
      return 0;
  }
}

int IZB::GetCaps(int code) {
  switch (code) {
    case kCapsFrameMissing:
      // A frame size was set but its buffers could not be had.
      if (state.colorBits != nullptr && state.zBits != nullptr) return 0;
      return (colorSize != 0 || zCells != 0) ? 1 : 0;
    case 13:
    case 17:
    case 23:
      return 1;
    case 15:
      return use2Thread ? 1 : 0;
    case 16:
      return refine ? 1 : 0;
    case 18:
      return 312;
    case 19:
      return 812;
    case 20:
      return 336;
    default:
      return 0;
  }
}

int IZB::GetInfo(wchar_t* buffer, int code) {
  if (buffer == nullptr) return 0;
  buffer[0] = 0;
  uint32_t number;
  switch (code) {
    case 1: number = 9; break;
    case 2: number = 8; break;
    case 10: number = 7; break;
    default: return 1;
  }
  if (api == nullptr) return 1;
  const wchar_t* text = api->GetString(w5_language, number);
  if (text != nullptr) std::wcscpy(buffer, text);
  return 1;
}

intptr_t IZB::GetDriverData(int code, uintptr_t arg) {
  // The buffers handed out hold the whole frame.
  DrawRecorded();
  switch (code) {
    case kDriverDataWidth: return width;
    case kDriverDataHeight: return height;
    case kDriverDataColorBits: return reinterpret_cast<intptr_t>(state.colorBits);
    case kDriverDataColorSize: return colorSize;
    case kDriverDataDepthBits: return reinterpret_cast<intptr_t>(state.zBits);
    case kDriverDataDepthSize:
      return static_cast<intptr_t>(static_cast<int64_t>(state.zPitch) * state.height);
    case kDriverDataDepthPitch: return static_cast<intptr_t>(state.zPitch);
    case kDriverDataDepthRow:
      // Only rows of the buffer have an address.
      if (state.zBits == nullptr || arg >= static_cast<uintptr_t>(state.height)) return 0;
      return reinterpret_cast<intptr_t>(state.zBits) +
             static_cast<intptr_t>(arg * state.zPitch);
    case kDriverDataSetPresentAtPos:
      presentAtPos = arg != 0;
      return 1;
    case kDriverDataPresentAtPos:
      return presentAtPos ? 1 : 0;
    default:
      return 0;
  }
}

int IZB::GetShift() {
  const w5_CAMERA* camera = CameraOf(viewport);
  if (camera == nullptr) return 0;
  const double nearD = camera->nearDistance, farD = camera->farDistance;
  const double range = farD - nearD;
  if (range == 0.0) return kShiftScale;
  const double shift = (std::max(nearD, 0.0) / range) * 100000.0;
  // A bias beyond the int range (a range tiny against the near distance) is held
  // at the range's end; one that is not a number is none.
  if (std::isnan(shift)) return 0;
  if (shift >= 2147483647.0) return std::numeric_limits<int>::max();
  if (shift <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(shift);
}

int IZB::QualifyForPlatform() { return 1; }

int IZB::Config(GtkWidget*, w5_CONTEXT*) { return 1; }

int IZB::GetTextureData(w5_PICTURE*, int) { return 0; }

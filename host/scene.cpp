/*
 * Holds the state a driver draws from and the means to stop long work. The Scene constructor
 * points the base record's settings and colour table at the object's own members, so each setter
 * changes in place what is read through those pointers; a copied Scene would still point into its
 * source. Context folds a time budget and a cancel request into one flag: StartBudget sets a
 * deadline, Check or Poll notices that it has passed, and the flag then stays set until Reset.
 */
#include "scene.h"

#include <algorithm>
#include <vector>

namespace w5host {

Scene::Scene() {
  sceneFlags = 0;
  settings = &settingsRecord_;
  colorTable = &colors_;
  driver = nullptr;
  outputScale = 1.0f;
  settingsRecord_.lineWidthSetting = 1.0f;
  colors_.entry[kColorHighlight] = 0x00FFFF;  // yellow
  colors_.entry[kColorFog] = 0xC0C0C0;
}

void Scene::SetSubdivideTextures(bool on) {
  sceneFlags = on ? (sceneFlags | kSceneSubdivideTextures) : (sceneFlags & ~kSceneSubdivideTextures);
}

void Scene::SetFog(bool on) {
  settingsRecord_.flags = on ? (settingsRecord_.flags | kSettingsFog) : (settingsRecord_.flags & ~kSettingsFog);
}

void Scene::SetCornerColors(bool on) {
  settingsRecord_.flags = on ? (settingsRecord_.flags | kSettingsCornerColors)
                             : (settingsRecord_.flags & ~kSettingsCornerColors);
}

void Scene::SetTwoSidedColoring(bool on) { settingsRecord_.twoSidedColoring = on ? 1 : 0; }

void Scene::SetLineWidth(float pixels) { settingsRecord_.lineWidthSetting = pixels; }

void Scene::SetBackground(uint32_t top, uint32_t bottom) {
  // The top colour stays in the host's own member, while the bottom one goes into the shared
  // colour table.
  background_ = top & 0xFFFFFF;
  colors_.entry[kColorBackground2] = bottom & 0xFFFFFF;
}

void Scene::SetFogColor(uint32_t color) { colors_.entry[kColorFog] = color & 0xFFFFFF; }

void Scene::SetHighlightColor(uint32_t color) { colors_.entry[kColorHighlight] = color & 0xFFFFFF; }

void Scene::SetBackgroundPicture(Ref<Picture> picture) { backgroundPicture_ = std::move(picture); }

bool Scene::DrawBackground(uint8_t* frame, int pitch, int width, int height) const {
  const Picture* p = backgroundPicture_.get();
  if (p == nullptr || frame == nullptr || width <= 0 || height <= 0) return false;
  const int pw = p->Width(), ph = p->Height(), bits = p->Bits();
  // Source columns are worked out once and reused for every row. With a picture 4 wide and a frame
  // 8 wide, x = 5 gives 5 * 4 / 8 = 2.
  std::vector<int> column(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    column[x] = static_cast<int>((static_cast<int64_t>(x) * pw) / width);
  const uint8_t* palette = p->Palette();
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = p->Row(static_cast<int>((static_cast<int64_t>(y) * ph) / height));
    // Rows are counted from the top but the frame is stored bottom-up, so y = 0 lands in the last
    // row. Rows are pitch bytes apart, which may include padding.
    uint8_t* dst = frame + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(pitch);
    for (int x = 0; x < width; ++x, dst += 3) {
      const int c = column[x];
      // Pictures hold blue, green, red like the frame; 8-bit ones index the palette.
      const uint8_t* bgr = bits == 8 ? palette + 4 * src[c] : src + c * (bits / 8);
      dst[0] = bgr[0];
      dst[1] = bgr[1];
      dst[2] = bgr[2];
    }
  }
  return true;
}

uint32_t Scene::GetColor(int number) {
  return number >= 0 && number < static_cast<int>(sizeof colors_.entry / sizeof colors_.entry[0])
             ? colors_.entry[number]
             : 0;
}

int Scene::SettingsChanged() {
  ++settingsChanged_;
  return 0;
}

int Scene::ReportError(int code) {
  // Counted and stored before the sink runs, so a sink that asks for ErrorCount or LastError sees
  // this error.
  ++errorCount_;
  lastError_ = code;
  if (errorSink_) errorSink_(code);
  return 0;
}

int Scene::DriverRemoved(int, int) {
  ++driverRemoved_;
  return 0;
}

// ---------------------------------------------------------------------------

Context::Context() {
  cancelFlag = 0;
  interruptProc = nullptr;
  interruptParam = 0;
}

void Context::SetInterruptProc(w5_INTERRUPTPROC proc, uintptr_t parameter) {
  interruptProc = proc;
  interruptParam = proc != nullptr ? parameter : 0;
  // A newly installed procedure is owed its own call, even if the previous one was already called.
  procCalled_ = false;
  // A painter installing its procedure after the budget ran out is stopped at once.
  if (proc != nullptr && expired_) Check();
}

// Leaves cancelFlag as it is: after a stopped run call Reset first, or the next Check reports a
// stop at once.
void Context::StartBudget(std::chrono::milliseconds budget) {
  hasBudget_ = budget.count() > 0;
  deadline_ = Clock::now() + budget;
  expired_ = false;
  polls_ = 0;
}

void Context::Reset() {
  cancelFlag = 0;
  hasBudget_ = false;
  expired_ = false;
  procCalled_ = false;
  polls_ = 0;
}

bool Context::Check() {
  if (!expired_ && hasBudget_ && Clock::now() >= deadline_) expired_ = true;
  // A spent budget and a cancel request both stop the painter at work.
  if (expired_ || cancelFlag != 0) {
    cancelFlag = 1;
    if (interruptProc != nullptr && !procCalled_) {
      // Set before the call, so a procedure that calls Check itself is not entered again.
      procCalled_ = true;
      interruptProc(this, interruptParam);
    }
  }
  return cancelFlag != 0;
}

bool Context::Poll() {
  if (expired_ || cancelFlag != 0) return Check();
  // Calls 1 to 63 return here without reading the clock and the 64th goes on to Check. A cancel
  // request is not delayed by this, as the flag is tested above.
  if (!hasBudget_ || (++polls_ & 63u) != 0) return false;
  return Check();
}

}  // namespace w5host

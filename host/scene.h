// The scene the driver draws (its flags, render settings and colours), the
// viewport that shows it through a camera, and the progress context that lets
// the host stop long work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "camera.h"
#include "contract/records.h"
#include "picture.h"
#include "ref.h"

namespace w5host {

class Scene : public TSCENE3D {
 public:
  using ErrorSink = std::function<void(int code)>;

  Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  RENDERSETTINGS3D& Settings() { return settingsRecord_; }
  COLORTABLE3D& Colors() { return colors_; }

  void SetSubdivideTextures(bool on);
  void SetFog(bool on);
  void SetCornerColors(bool on);
  void SetTwoSidedColoring(bool on);
  void SetLineWidth(float pixels);
  // Packed colours, red in bits 0-7.
  void SetBackground(uint32_t top, uint32_t bottom);
  void SetFogColor(uint32_t color);
  void SetHighlightColor(uint32_t color);
  uint32_t Background() const { return background_; }

  // The background picture, drawn into the frame by DrawBackground; an attached
  // driver is handed it too (null takes it away), and keeps a reference of its own.
  // The driver does not clear `driver` when it is destroyed: a host that releases
  // it without the framework's RemoveDriver clears the back-pointer itself.
  void SetBackgroundPicture(Ref<Picture> picture);
  const Ref<Picture>& BackgroundPicture() const { return backgroundPicture_; }
  // Scales the background picture over a bottom-up blue-green-red frame of
  // width x height pixels (nearest texel); false, leaving the frame, when there
  // is no picture.
  bool DrawBackground(uint8_t* frame, int pitch, int width, int height) const;

  // Error codes the driver reports go here; without a sink they are counted only.
  void SetErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }
  int ErrorCount() const { return errorCount_; }
  int LastError() const { return lastError_; }
  int SettingsChangedCount() const { return settingsChanged_; }
  int DriverRemovedCount() const { return driverRemoved_; }

  // Slots.
  uint32_t GetColor(int number) override;     // 86: 0 for a number outside the table
  int SettingsChanged() override;             // 153
  int ReportError(int code) override;         // 187
  int DriverRemoved(int a, int b) override;   // 205

 private:
  RENDERSETTINGS3D settingsRecord_{};
  COLORTABLE3D colors_{};
  uint32_t background_ = 0;
  Ref<Picture> backgroundPicture_;
  ErrorSink errorSink_;
  int errorCount_ = 0, lastError_ = 0, settingsChanged_ = 0, driverRemoved_ = 0;
};

// A viewport: the scene it shows and the camera it shows it through, in the
// records the driver is attached with.
class View {
 public:
  View() : source_{&scene}, viewport_{&source_, &camera} {}
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  w5_VIEWPORT* viewport() { return &viewport_; }

  Scene scene;
  Camera camera;

 private:
  w5_VIEWSOURCE source_;
  w5_VIEWPORT viewport_;
};

// A progress context. The cancel flag asks running work to stop; an installed
// interrupt procedure is called once the time budget has run out, which is how
// a painter looping over a large object is told to stop after its current
// primitive. The host's render loop calls Check() between objects; the camera
// polls it while it clips and projects.
class Context : public w5_CONTEXT {
 public:
  using Clock = std::chrono::steady_clock;

  Context();

  void SetInterruptProc(w5_INTERRUPTPROC proc, uintptr_t parameter) override;  // 7

  // Starts the budget from now; zero or negative means no budget.
  void StartBudget(std::chrono::milliseconds budget);
  void Cancel() { cancelFlag = 1; }
  void Reset();
  bool Cancelled() const { return cancelFlag != 0; }
  bool Expired() const { return expired_; }

  // Once the budget has run out or the context was cancelled: sets the cancel
  // flag and calls the installed interrupt procedure (once per installation).
  // Answers true when work should stop.
  bool Check();
  // A cheap form of Check for inner loops: reads the clock every 64th call.
  bool Poll();

 private:
  Clock::time_point deadline_{};
  bool hasBudget_ = false;
  bool expired_ = false;
  bool procCalled_ = false;
  uint32_t polls_ = 0;
};

}  // namespace w5host

// The viewer window: a model presented through the driver, turned, moved and
// zoomed with the mouse, its modes switched with keys. Every key and mouse
// action is listed once, in ViewerActions(), which the help overlay (h) and the
// program's --help show.
//
// Frames are drawn when the main loop is idle, so that a run of mouse motions
// costs one frame. While a drag moves the view, frames are quick: heavy models
// are drawn from their lighter stand-ins, and when a quick frame still takes
// longer than the budget of a smooth drag the next ones are drawn at a lower
// resolution and scaled up to the window; the full frame follows the release.
// A frame that runs past its budget polls for user input and stops when the
// mouse or a key has been used again; the next frame, with the camera that
// input gives, follows at once.
//
// A window larger than the largest frame gets the largest frame of its shape
// that fits, scaled up, and says so. Labels are drawn on light plates so that
// they read on any background, wrapped to the window.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame.h"

namespace drvsoft {

// The frame API the viewer draws with.
using w5host::CameraOptions;
using w5host::CameraPose;
using w5host::FrameError;
using w5host::FrameRenderer;
using w5host::FrameStatus;
using w5host::RenderModes;

struct ViewerOptions {
  std::vector<std::string> files;
  int width = 800, height = 600;  // the drawing area at first
  RenderModes modes;
  CameraOptions camera;
  std::string plugin;              // empty: the frame API's search
  uint64_t memoryLimit = uint64_t{4} << 30;  // the most a model's mesh may take
  int threads = 1;                 // a frame is drawn on
  double interruptBudget = 0.05;   // seconds a frame runs before input may stop it
  bool trackball = false;          // orbit as a trackball in place of the turntable
  // The animation played with space, and the time shown before it plays.
  int animationIndex = 0;
  double animationTime = 0;
  bool posed = false;              // the files shown at animationTime from the start
  bool errorDialogs = false;       // files that cannot be shown are also reported in a dialog
  // Seconds between looks at the files' modification times; 0 does not watch.
  double watchInterval = 0.5;
  // The largest frame drawn; a larger window gets this scaled up.
  int maxFrameSide = w5host::kMaxFrameSide;
  int64_t maxFramePixels = w5host::kMaxFramePixels;
  // Seconds a quick frame may take for a smooth drag; slower ones lower the
  // resolution of the next.
  double quickBudget = 1.0 / 20;
};

// One row of the help: the keys or mouse action and what it does.
struct ViewerAction {
  const char* input;
  const char* effect;
};
std::span<const ViewerAction> ViewerActions();

// "NAME.png" beside the model, or "NAME-1.png", "NAME-2.png" ... when that is
// taken, so that a screenshot never overwrites a file.
std::string ScreenshotPath(const std::string& model);

// The model files of the model's folder that the importer reads, sorted by name,
// and the one `step` places after the model's (wrapping round); the model
// itself when it is alone.
std::string NeighbourFile(const std::string& model, int step);

// The frame a window of w x h pixels gets: w and h divided by the smallest
// whole number that makes them fit the limits (rounded up).
struct FrameFit {
  int width, height, divisor;
};
FrameFit FitFrame(int width, int height, int maxSide, int64_t maxPixels);

// One overlay line with both end pixels drawn.
struct Segment {
  int x0, y0, x1, y1;
};

// The outline of the box with corners a and b as segments that together cover
// each outline pixel exactly once, so that drawing them all with exclusive-or
// inverts the outline and drawing them again restores it. At most four.
std::vector<Segment> BoxOutline(int ax, int ay, int bx, int by);

// The local files named by a text/uri-list (the drop format of file managers);
// other schemes and malformed lines are left out.
std::vector<std::string> FilesFromUriList(const std::string& uris);

// A label drawn over the frame: where it lies on the window and what it says.
struct Label {
  tagRECT rect;  // its plate: left, top inclusive; right, bottom exclusive
  std::string text;
  std::vector<std::string> lines;  // the text wrapped to the window
  std::vector<int> lineTops;       // window rows where the lines start
};

enum class Overlay { kNone, kHelp, kInfo };

class Viewer {
 public:
  // Loads the plug-in and the files, builds the window (not yet shown). Null with
  // the reason when the plug-in cannot be loaded; files that fail to load leave
  // the window empty with the reason in its label.
  static std::unique_ptr<Viewer> Create(const ViewerOptions& options, FrameError* error);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  GtkWidget* window() const { return window_; }
  GtkWidget* canvas() const { return canvas_; }
  FrameRenderer& renderer() { return *renderer_; }

  // Replaces the model with these files and fits the camera to them.
  bool Open(const std::vector<std::string>& files, FrameError* error);
  // The same files again, read afresh, the camera kept.
  bool Reload(FrameError* error);
  // Reloads when a file's modification time changed since it was read; what the
  // watch does. True when it reloaded.
  bool ReloadIfChanged();
  // The frame as the window shows it without labels, written beside the model;
  // the path written, or empty with the reason in status().
  std::string Screenshot();
  // Answers a key as the window does.
  void PressKey(guint keyval, guint state = 0);

  // Draws the frame now if something changed since the last one; what the idle
  // handler does. True when a frame was presented.
  bool DrawPending();
  bool frame_pending() const { return framePending_; }

  // What the window shows besides the frame.
  const std::vector<Label>& labels() const { return labels_; }
  // True while a zoom box is on screen: drawn, and no frame presented since.
  bool zoom_box_shown() const;
  int frames_drawn() const { return framesDrawn_; }
  int frames_interrupted() const { return framesInterrupted_; }
  double last_frame_seconds() const { return lastFrameSeconds_; }
  const std::string& status() const { return status_; }
  const std::vector<std::string>& files() const { return files_; }
  Overlay overlay() const { return overlay_; }
  bool fullscreen() const { return fullscreen_; }
  // The frame last presented: its size and whether it was quick.
  int frame_width() const { return frameWidth_; }
  int frame_height() const { return frameHeight_; }
  bool last_frame_quick() const { return lastQuick_; }
  int quick_frames() const { return quickFrames_; }
  double pictures_per_second() const { return picturesPerSecond_; }
  // Starts or stops playing the files' animation; what the space key does.
  // Each step of the play shows the files at the time elapsed since it began,
  // from where it last stopped, round again after the animation's end.
  void TogglePlay();
  bool playing() const { return playTimer_ != 0; }
  double animation_time() const { return animationTime_; }
  // Shows the files as the animation leaves them at that time.
  bool ShowAnimationTime(double seconds, FrameError* error);
  // The dialog run by Ctrl+O; a test answers it.
  static constexpr const char* kOpenDialogTitle = "Open a model";

 private:
  Viewer(const ViewerOptions& options, std::unique_ptr<FrameRenderer> renderer);
  void BuildWindow();
  void RequestFrame();
  bool DrawFrame();
  void LayoutLabels();
  Label Layout(const std::string& text, int x, int y, bool fromBottom);
  void DrawLabelText();
  void PresentScaled(const w5host::Image& frame);
  void DrawBox();
  bool InputPending();
  bool ToggleMode(guint keyval);
  void FitCamera();
  void SetView(const CameraOptions& options);
  void ShowError(const std::string& message);
  void OpenDialog();
  void StepFile(int step);
  void Watch();
  std::string InfoText() const;
  bool Quick() const;

  static gboolean OnExpose(GtkWidget*, GdkEventExpose*, gpointer self);
  static void OnSizeAllocate(GtkWidget*, GtkAllocation*, gpointer self);
  static void OnRealize(GtkWidget*, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean OnScroll(GtkWidget*, GdkEventScroll*, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer self);
  static void OnDrop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                     gpointer self);
  static gboolean OnIdle(gpointer self);
  static gboolean OnWatch(gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState*, gpointer self);

  enum class Drag { kNone, kOrbit, kPan, kZoom, kBox };

  ViewerOptions options_;
  std::unique_ptr<FrameRenderer> renderer_;
  GtkWidget* window_ = nullptr;
  GtkWidget* canvas_ = nullptr;
  std::vector<std::string> files_;
  std::string status_;  // the reason the last files could not be shown, or empty
  int width_ = 0, height_ = 0;

  Drag drag_ = Drag::kNone;
  double lastX_ = 0, lastY_ = 0;
  int boxX0_ = 0, boxY0_ = 0, boxX1_ = 0, boxY1_ = 0;
  bool boxShown_ = false;  // drawn and not erased by the viewer; a frame may have wiped it

  bool framePending_ = false;
  guint idle_ = 0;
  std::vector<Label> labels_;
  int framesDrawn_ = 0, framesInterrupted_ = 0, quickFrames_ = 0;
  double lastFrameSeconds_ = 0;
  double picturesPerSecond_ = 0;
  std::chrono::steady_clock::time_point lastPresented_{};

  Overlay overlay_ = Overlay::kNone;
  bool fullscreen_ = false;
  std::string notice_;  // what the last action did (a screenshot written), for the bottom label
  int frameWidth_ = 0, frameHeight_ = 0, divisor_ = 1;
  bool lastQuick_ = false;
  int quickDivisor_ = 1;  // the lower resolution of quick frames
  std::vector<std::string> requested_;  // the files last opened, whether they loaded or not
  std::vector<std::filesystem::file_time_type> stamps_;  // their modification times then
  guint watch_ = 0;
  guint wheelRest_ = 0;  // quick frames while the wheel turns; the full one when this fires
  static gboolean OnWheelRest(gpointer self);
  std::vector<std::string> errors_;  // for the error dialog, once the main loop runs
  guint errorIdle_ = 0;
  static gboolean OnError(gpointer self);

  static gboolean OnPlayStep(gpointer self);
  guint playTimer_ = 0;
  double animationTime_ = 0;   // seconds into the animation shown
  double playedFrom_ = 0;      // the time shown when the play began
  std::chrono::steady_clock::time_point playStart_;
};

}  // namespace drvsoft

// The viewer window: a model presented through the driver, turned, moved and
// zoomed with the mouse, its modes switched with keys.
//
// Mouse: left drag orbits, middle drag (or shift + left) pans, right drag
// (or the wheel) zooms, control + left drag draws a zoom box whose content fills
// the view on release. Keys: e edges, w wireframe, p points, t textures, f fog,
// 2 back faces shown or hidden, r the fitted camera again, q or Escape closes the window.
// Files dropped on the window replace the model.
//
// Frames are drawn when the main loop is idle, so that a run of mouse motions
// costs one frame. A frame that runs past its budget polls for user input and
// stops when the mouse or a key has been used again; the next frame, with the
// camera that input gives, follows at once.
#pragma once

#include <gtk/gtk.h>

#include <memory>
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
  double interruptBudget = 0.05;   // seconds a frame runs before input may stop it
};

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
  tagRECT rect;  // left, top inclusive; right, bottom exclusive
  std::string text;
};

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

 private:
  Viewer(const ViewerOptions& options, std::unique_ptr<FrameRenderer> renderer);
  void BuildWindow();
  void RequestFrame();
  bool DrawFrame();
  void DrawLabels();
  void DrawBox();
  bool InputPending();
  void ToggleMode(guint keyval);
  void FitCamera();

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
  int framesDrawn_ = 0, framesInterrupted_ = 0;
  double lastFrameSeconds_ = 0;
};

}  // namespace drvsoft

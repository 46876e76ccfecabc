#include "viewer.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace drvsoft {

namespace {

constexpr double kOrbitDegreesPerPixel = 0.4;
constexpr double kZoomPerPixel = 0.01;   // right drag: e^(0.01 per pixel up)
constexpr double kWheelZoom = 1.2;
constexpr int kLabelMargin = 6;
// A zoom box smaller than this on either side is taken for a click: no zoom.
constexpr int kMinimumBox = 3;

std::wstring Wide(const std::string& utf8) {
  glong count = 0;
  gunichar* units = g_utf8_to_ucs4_fast(utf8.c_str(), -1, &count);
  std::wstring out(units, units + count);
  g_free(units);
  return out;
}

std::string DisplayName(const std::string& path) {
  gchar* name = g_filename_display_basename(path.c_str());
  std::string out = name;
  g_free(name);
  return out;
}

// The modes that differ from a plain shaded frame, for the bottom label.
std::string ModeWords(const RenderModes& m) {
  std::string out;
  auto add = [&](bool on, const char* word) {
    if (on) out += std::string("  ") + word;
  };
  add(m.edges, "edges");
  add(m.wireframe, "wireframe");
  add(m.points, "points");
  add(!m.textures, "no textures");
  add(m.fog, "fog");
  add(m.hideBackfaces && !m.twoSided, "back faces hidden");
  return out;
}

bool IsUserInput(const GdkEvent* event, bool dragging) {
  switch (event->type) {
    case GDK_MOTION_NOTIFY:
      // Moving over the window without a button changes nothing on screen.
      return dragging;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_SCROLL:
    case GDK_KEY_PRESS:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<Segment> BoxOutline(int ax, int ay, int bx, int by) {
  const int x0 = std::min(ax, bx), x1 = std::max(ax, bx);
  const int y0 = std::min(ay, by), y1 = std::max(ay, by);
  // A box without width or height is one line.
  if (x0 == x1 || y0 == y1) return {{x0, y0, x1, y1}};
  // Top and bottom take the corners; the sides run between them. The left side
  // exists only where there is a row between top and bottom.
  std::vector<Segment> out{{x0, y0, x1, y0}, {x1, y0 + 1, x1, y1}, {x1 - 1, y1, x0, y1}};
  if (y1 - y0 >= 2) out.push_back({x0, y1 - 1, x0, y0 + 1});
  return out;
}

std::vector<std::string> FilesFromUriList(const std::string& uris) {
  std::vector<std::string> out;
  gchar** list = g_uri_list_extract_uris(uris.c_str());
  for (gchar** uri = list; uri != nullptr && *uri != nullptr; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path != nullptr) out.push_back(path);
    g_free(path);
  }
  g_strfreev(list);
  return out;
}

std::unique_ptr<Viewer> Viewer::Create(const ViewerOptions& options, FrameError* error) {
  if (!w5host::CheckFrameSize(options.width, options.height, 1, error)) return nullptr;
  std::unique_ptr<FrameRenderer> renderer = FrameRenderer::Create(error, options.plugin);
  if (!renderer) return nullptr;
  FrameRenderer::LoadOptions load;
  load.memoryLimit = options.memoryLimit;
  renderer->SetLoadOptions(load);
  std::unique_ptr<Viewer> viewer(new Viewer(options, std::move(renderer)));
  if (!viewer->renderer_->SetSize(options.width, options.height, error)) return nullptr;
  viewer->width_ = options.width;
  viewer->height_ = options.height;
  viewer->BuildWindow();
  if (!options.files.empty()) {
    FrameError failed;
    if (!viewer->Open(options.files, &failed))
      std::fprintf(stderr, "drvsoft-view: %s\n", failed.message.c_str());
  } else {
    viewer->FitCamera();
  }
  return viewer;
}

Viewer::Viewer(const ViewerOptions& options, std::unique_ptr<FrameRenderer> renderer)
    : options_(options), renderer_(std::move(renderer)) {
  renderer_->SetModes(options_.modes);
  renderer_->SetInterruptPoll([this] { return InputPending(); }, options_.interruptBudget);
}

Viewer::~Viewer() {
  if (idle_ != 0) g_source_remove(idle_);
  renderer_->SetInterruptPoll(nullptr);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_matched(window_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(canvas_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_widget_destroy(window_);
  }
}

void Viewer::BuildWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "drvsoft-view");
  gtk_window_set_default_size(GTK_WINDOW(window_), width_, height_);
  canvas_ = gtk_drawing_area_new();
  // The driver draws the whole frame straight into the window: no buffer of
  // GTK's own in between, so that the exclusive-or box drawn outside an expose
  // lands on the pixels of the frame.
  gtk_widget_set_double_buffered(canvas_, FALSE);
  gtk_widget_set_app_paintable(canvas_, TRUE);
  gtk_widget_set_can_focus(canvas_, TRUE);
  gtk_widget_add_events(canvas_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK);
  gtk_container_add(GTK_CONTAINER(window_), canvas_);

  g_signal_connect(canvas_, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(canvas_, "expose-event", G_CALLBACK(OnExpose), this);
  g_signal_connect(canvas_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(canvas_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(canvas_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(canvas_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(canvas_, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(canvas_, "drag-data-received", G_CALLBACK(OnDrop), this);
  // Once the window is gone nothing of it may be touched again.
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](Viewer* self) {
                             self->window_ = nullptr;
                             self->canvas_ = nullptr;
                           }),
                           this);
  gtk_drag_dest_set(canvas_, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(canvas_);

  renderer_->Attach(canvas_);
}

bool Viewer::Open(const std::vector<std::string>& files, FrameError* error) {
  renderer_->ClearModels();
  files_.clear();
  status_.clear();
  bool ok = true;
  for (const std::string& file : files) {
    if (renderer_->LoadModel(file, error)) {
      files_.push_back(file);
    } else {
      status_ = error->message;
      ok = false;
      break;
    }
  }
  std::string title = "drvsoft-view";
  for (size_t i = 0; i < files_.size(); ++i) title += (i == 0 ? ": " : ", ") + DisplayName(files_[i]);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  FitCamera();
  RequestFrame();
  return ok;
}

void Viewer::FitCamera() {
  FrameError error;
  if (!renderer_->SetCamera(options_.camera, &error)) {
    // Options that make no camera for these bounds: the plain fitted one.
    status_ = error.message;
    renderer_->SetCamera(CameraOptions{}, &error);
  }
}

void Viewer::RequestFrame() {
  framePending_ = true;
  if (idle_ == 0 && canvas_ != nullptr)
    idle_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, OnIdle, this, nullptr);
}

gboolean Viewer::OnIdle(gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  self->idle_ = 0;
  self->DrawPending();
  return FALSE;
}

bool Viewer::DrawPending() {
  if (!framePending_) return false;
  return DrawFrame();
}

bool Viewer::DrawFrame() {
  // An unmapped window gets its frame with its first expose.
  if (canvas_ == nullptr || !gtk_widget_get_mapped(canvas_)) return false;
  framePending_ = false;
  GdkWindow* window = gtk_widget_get_window(canvas_);

  const auto start = std::chrono::steady_clock::now();
  DRIVER3D* driver = renderer_->driver();
  const bool overlayUp = driver->DynamicsValid(canvas_);
  FrameError error;
  if (!renderer_->Render(&error)) {
    renderer_->EndFrame();
    if (error.status == FrameStatus::kInterrupted) {
      // Nothing was presented: the window still shows the last frame and the box
      // drawn over it, which clearing the buffers counted as gone.
      ++framesInterrupted_;
      if (overlayUp) driver->SetDynamicsUp(canvas_);
      RequestFrame();
      return false;
    }
    status_ = error.message;
    std::fprintf(stderr, "drvsoft-view: %s\n", error.message.c_str());
    return false;
  }
  renderer_->Present(window);
  lastFrameSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The new frame wiped any box from the window, as clearing recorded; a zoom
  // drag draws it afresh at the next motion.
  DrawLabels();
  renderer_->EndFrame();
  ++framesDrawn_;
  return true;
}

void Viewer::DrawLabels() {
  std::string top;
  if (!status_.empty()) {
    top = status_;
  } else if (files_.empty()) {
    top = "drop a model file here";
  } else {
    for (const std::string& file : files_) top += (top.empty() ? "" : ", ") + DisplayName(file);
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.1f ms", lastFrameSeconds_ * 1e3);
  const std::string bottom = time + ModeWords(renderer_->modes());

  labels_.clear();
  const std::string& first = top;
  for (const std::string* text : {&first, &bottom}) {
    // The label's extent: what its glyphs cover and the line box, whichever is
    // larger, in the widget's own font, as the driver lays the text out.
    PangoLayout* layout = gtk_widget_create_pango_layout(canvas_, text->c_str());
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    g_object_unref(layout);
    const int left = std::min(ink.x, logical.x), above = std::min(ink.y, logical.y);
    const int right = std::max(ink.x + ink.width, logical.x + logical.width);
    const int below = std::max(ink.y + ink.height, logical.y + logical.height);
    const int x = kLabelMargin;
    const int y = text == &first ? kLabelMargin : height_ - kLabelMargin - logical.height;
    tagRECT rect{x, y, x + logical.width, y + logical.height};
    renderer_->driver()->RenderText(rect, Wide(*text).c_str(), 0);
    labels_.push_back({{x + left, y + above, x + right, y + below}, *text});
  }
}

void Viewer::DrawBox() {
  DRIVER3D* driver = renderer_->driver();
  for (const Segment& s : BoxOutline(boxX0_, boxY0_, boxX1_, boxY1_)) {
    POINT3D a(static_cast<float>(s.x0), static_cast<float>(s.y0), 0.0f);
    POINT3D b(static_cast<float>(s.x1), static_cast<float>(s.y1), 0.0f);
    driver->DrawLine(canvas_, &a, &b);
  }
}

bool Viewer::zoom_box_shown() const {
  return boxShown_ && renderer_->driver()->DynamicsValid(canvas_);
}

bool Viewer::InputPending() {
  if (!gdk_events_pending()) return false;
  // Look at everything queued and put it back in the same order, for the main
  // loop to handle once the frame has stopped.
  std::vector<GdkEvent*> queued;
  bool input = false;
  while (GdkEvent* event = gdk_event_get()) {
    input = input || IsUserInput(event, drag_ != Drag::kNone);
    queued.push_back(event);
  }
  for (GdkEvent* event : queued) {
    gdk_event_put(event);
    gdk_event_free(event);
  }
  return input;
}

void Viewer::ToggleMode(guint keyval) {
  RenderModes m = renderer_->modes();
  switch (keyval) {
    case GDK_KEY_e: m.edges = !m.edges; break;
    case GDK_KEY_w: m.wireframe = !m.wireframe; break;
    case GDK_KEY_p: m.points = !m.points; break;
    case GDK_KEY_t: m.textures = !m.textures; break;
    case GDK_KEY_f: m.fog = !m.fog; break;
    case GDK_KEY_2:
      // Between the two back-face settings; --two-sided given at start gives way.
      m.hideBackfaces = !(m.hideBackfaces && !m.twoSided);
      m.twoSided = false;
      break;
    default: return;
  }
  renderer_->SetModes(m);
  RequestFrame();
}

void Viewer::OnRealize(GtkWidget* widget, gpointer) {
  // The frame covers the whole window: no background for the server to clear to
  // before each expose.
  gdk_window_set_back_pixmap(gtk_widget_get_window(widget), nullptr, FALSE);
}

gboolean Viewer::OnExpose(GtkWidget*, GdkEventExpose* event, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  // One frame for a run of exposes: the last of them draws it.
  self->framePending_ = true;
  if (event->count == 0) self->DrawFrame();
  return TRUE;
}

void Viewer::OnSizeAllocate(GtkWidget*, GtkAllocation* allocation, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  if (allocation->width == self->width_ && allocation->height == self->height_) return;
  FrameError error;
  if (!self->renderer_->SetSize(allocation->width, allocation->height, &error)) {
    std::fprintf(stderr, "drvsoft-view: %s\n", error.message.c_str());
    return;
  }
  self->width_ = allocation->width;
  self->height_ = allocation->height;
  self->RequestFrame();
}

gboolean Viewer::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  if (event->type != GDK_BUTTON_PRESS || self->drag_ != Drag::kNone) return TRUE;
  gtk_widget_grab_focus(widget);
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  switch (event->button) {
    case 1: self->drag_ = control ? Drag::kBox : shift ? Drag::kPan : Drag::kOrbit; break;
    case 2: self->drag_ = Drag::kPan; break;
    case 3: self->drag_ = Drag::kZoom; break;
    default: return TRUE;
  }
  self->lastX_ = event->x;
  self->lastY_ = event->y;
  if (self->drag_ == Drag::kBox) {
    self->boxX0_ = self->boxX1_ = std::clamp(static_cast<int>(event->x), 0, self->width_ - 1);
    self->boxY0_ = self->boxY1_ = std::clamp(static_cast<int>(event->y), 0, self->height_ - 1);
  }
  return TRUE;
}

gboolean Viewer::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  if (self->drag_ == Drag::kNone) return TRUE;
  const double dx = event->x - self->lastX_, dy = event->y - self->lastY_;
  self->lastX_ = event->x;
  self->lastY_ = event->y;
  DRIVER3D* driver = self->renderer_->driver();
  if (self->drag_ == Drag::kBox) {
    // Erase the box drawn last, unless a frame presented since has wiped it.
    if (self->boxShown_ && driver->DynamicsValid(self->canvas_)) self->DrawBox();
    self->boxX1_ = std::clamp(static_cast<int>(event->x), 0, self->width_ - 1);
    self->boxY1_ = std::clamp(static_cast<int>(event->y), 0, self->height_ - 1);
    self->DrawBox();
    self->boxShown_ = true;
    driver->SetDynamicsUp(self->canvas_);
    return TRUE;
  }
  CameraPose pose = self->renderer_->pose();
  const double h = self->height_;
  switch (self->drag_) {
    case Drag::kOrbit:
      // The side of the model facing the camera follows the pointer: the camera
      // goes the other way round.
      w5host::Azimuth(&pose, -dx * kOrbitDegreesPerPixel);
      w5host::Elevation(&pose, dy * kOrbitDegreesPerPixel);
      break;
    case Drag::kPan:
      // The point under the pointer stays under it (at the focal distance).
      w5host::Pan(&pose, -dx / h, dy / h);
      break;
    case Drag::kZoom:
      w5host::Dolly(&pose, std::exp(-dy * kZoomPerPixel));
      break;
    default:
      break;
  }
  self->renderer_->SetPose(pose);
  self->RequestFrame();
  return TRUE;
}

gboolean Viewer::OnButtonRelease(GtkWidget*, GdkEventButton*, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  const Drag drag = self->drag_;
  self->drag_ = Drag::kNone;
  if (drag != Drag::kBox) return TRUE;
  DRIVER3D* driver = self->renderer_->driver();
  if (self->boxShown_ && driver->DynamicsValid(self->canvas_)) self->DrawBox();
  self->boxShown_ = false;
  const int w = std::abs(self->boxX1_ - self->boxX0_), h = std::abs(self->boxY1_ - self->boxY0_);
  if (w < kMinimumBox || h < kMinimumBox) return TRUE;
  // The box's centre moves to the middle of the view and its larger relative
  // side fills it.
  const double cx = 0.5 * (self->boxX0_ + self->boxX1_), cy = 0.5 * (self->boxY0_ + self->boxY1_);
  CameraPose pose = self->renderer_->pose();
  w5host::Pan(&pose, (cx - 0.5 * self->width_) / self->height_, (0.5 * self->height_ - cy) / self->height_);
  w5host::Dolly(&pose, std::min(static_cast<double>(self->width_) / w, static_cast<double>(self->height_) / h));
  self->renderer_->SetPose(pose);
  self->RequestFrame();
  return TRUE;
}

gboolean Viewer::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  CameraPose pose = self->renderer_->pose();
  if (event->direction == GDK_SCROLL_UP) w5host::Dolly(&pose, kWheelZoom);
  else if (event->direction == GDK_SCROLL_DOWN) w5host::Dolly(&pose, 1.0 / kWheelZoom);
  else return TRUE;
  self->renderer_->SetPose(pose);
  self->RequestFrame();
  return TRUE;
}

gboolean Viewer::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  switch (event->keyval) {
    case GDK_KEY_q:
    case GDK_KEY_Escape:
      gtk_widget_destroy(self->window_);
      return TRUE;
    case GDK_KEY_r:
      self->FitCamera();
      self->RequestFrame();
      return TRUE;
    default:
      self->ToggleMode(event->keyval);
      return TRUE;
  }
}

void Viewer::OnDrop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                    gpointer self) {
  const guchar* text = gtk_selection_data_get_data(data);
  const gint length = gtk_selection_data_get_length(data);
  if (text == nullptr || length <= 0) return;
  const std::vector<std::string> files =
      FilesFromUriList(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
  if (files.empty()) return;
  FrameError error;
  if (!static_cast<Viewer*>(self)->Open(files, &error))
    std::fprintf(stderr, "drvsoft-view: %s\n", error.message.c_str());
}

}  // namespace drvsoft

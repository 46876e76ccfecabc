/*
 * Shows models in a GTK window and turns mouse, keys, dropped files and changes on disk into
 * camera moves, mode changes and loads. The handlers mostly change state and call RequestFrame,
 * which folds any number of requests into one idle callback; that callback or an expose runs
 * DrawFrame. DrawFrame chooses a resolution from the window size, the frame limits and whether the
 * view is moving, lays out the labels, renders, presents directly or scaled, and writes the label
 * text on top. While rendering, the renderer polls InputPending, and a frame cut short by input is
 * asked for again. The zoom box is drawn outside this path, by exclusive-or on the pixels already
 * shown, so it has to be tracked across presentations.
 */
#include "viewer.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace drvsoft {

namespace {

// A drag of 450 pixels turns the view by 180 degrees.
constexpr double kOrbitDegreesPerPixel = 0.4;
constexpr double kZoomPerPixel = 0.01;   // right drag: e^(0.01 per pixel up)
constexpr double kWheelZoom = 1.2;
// How long the wheel must stand still before OnWheelRest asks for the full frame.
constexpr guint kWheelRestMs = 150;
constexpr int kLabelMargin = 6;
constexpr int kPlatePadding = 3;
// Light plates under the driver's black text, red in bits 0-7.
constexpr uint32_t kPlateColour = 0xE8E8E8;
// A quick frame this much under its budget gives the next one a finer resolution.
constexpr double kFinerBelow = 0.35;
// At 8 a quick frame has about 1/64 of the pixels of a full one.
constexpr int kMaxQuickDivisor = 8;
// Rows of the window scaled at a time when a frame is shown larger than drawn.
constexpr int kScaledBand = 64;

// Text for the help overlay, the help output and the manual page. The bindings themselves are in
// PressKey, ToggleMode and the mouse handlers, so a change there needs the matching change here.
const ViewerAction kActions[] = {
    {"left drag", "orbit (turntable about the up axis; -k: trackball)"},
    {"middle drag, shift + left drag", "pan"},
    {"right drag, wheel", "zoom"},
    {"control + left drag", "zoom into a box"},
    {"h", "this help"},
    {"i", "information: file, triangles, vertices, materials, textures, frame time"},
    {"e  w  p", "edges, wireframe, points"},
    {"t  f  2", "textures, fog, back faces shown or hidden"},
    {"g  x", "ground grid, axes"},
    {"k", "trackball on or off"},
    {"space", "play or stop the animation"},
    {"keypad 1  3  7  9", "front, right, top, isometric view"},
    {"Return, r", "reset the camera"},
    {"control + o", "open a model file"},
    {"Left  Right", "previous, next model file of the folder"},
    {"F5", "reload (also when the file changes)"},
    {"F11", "full screen"},
    {"F12", "screenshot beside the model"},
    {"q, Escape", "quit"},
    {"drop files", "open them"},
};
// A zoom box smaller than this on either side is taken for a click: no zoom.
constexpr int kMinimumBox = 3;

// Gives the driver's text call one wchar_t for each code point. The conversion does not check its
// input, so the string must be valid UTF-8; DrawLabelText passes text that has been through a
// Pango layout.
std::wstring Wide(const std::string& utf8) {
  glong count = 0;
  gunichar* units = g_utf8_to_ucs4_fast(utf8.c_str(), -1, &count);
  std::wstring out(units, units + count);
  g_free(units);
  return out;
}

// A file name may hold bytes that are not UTF-8. GLib's display name replaces them, so the result
// can go into titles and labels; it is not meant for opening the file.
std::string DisplayName(const std::string& path) {
  gchar* name = g_filename_display_basename(path.c_str());
  std::string out = name;
  g_free(name);
  return out;
}

// The modes that differ from a plain shaded frame, for the bottom label.
std::string ModeWords(const RenderModes& m) {
  // Every word brings its two leading spaces, so the result can be appended straight to the frame
  // time and is empty for plain shading.
  std::string out;
  auto add = [&](bool on, const char* word) {
    if (on) out += std::string("  ") + word;
  };
  add(m.edges, "edges");
  add(m.wireframe, "wireframe");
  add(m.points, "points");
  add(!m.textures, "no textures");
  add(m.fog, "fog");
  // Two-sided drawing overrides the hiding of back faces, so the word appears only when they are
  // really left out.
  add(m.hideBackfaces && !m.twoSided, "back faces hidden");
  add(m.grid, "grid");
  add(m.axes, "axes");
  return out;
}

// Decides which queued events are worth stopping a frame for. Exposes, crossings and the like fall
// to the default: they do not change the view, and stopping for them would only delay the picture.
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

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::span<const ViewerAction> ViewerActions() { return kActions; }

// For parts/bracket.stl this tries parts/bracket.png, then parts/bracket-1.png,
// parts/bracket-2.png and so on, so an existing picture is not overwritten. Without a model the
// name is drvsoft-view.png in the working directory.
std::string ScreenshotPath(const std::string& model) {
  namespace fs = std::filesystem;
  const fs::path base = model.empty() ? fs::path("drvsoft-view") : fs::path(model).replace_extension();
  std::error_code failed;
  for (int n = 0;; ++n) {
    fs::path candidate = base;
    // Appending to the name keeps earlier dots: bracket.v2.stl gives bracket.v2.png, where a
    // second replace_extension would drop the .v2.
    candidate += (n == 0 ? std::string() : "-" + std::to_string(n)) + ".png";
    // The status is that of a link itself, so a link that points nowhere still counts as a taken
    // name.
    if (!fs::exists(fs::symlink_status(candidate, failed))) return candidate.string();
  }
}

// Lists the readable model files in the model's folder, sorts them and steps from the model's
// place, wrapping at both ends. When the folder yields none, the model comes back unchanged, which
// StepFile takes as nowhere to go.
std::string NeighbourFile(const std::string& model, int step) {
  namespace fs = std::filesystem;
  const std::vector<std::string> readers = FrameRenderer::Readers();
  const fs::path folder = fs::path(model).parent_path().empty() ? fs::path(".") : fs::path(model).parent_path();
  std::vector<fs::path> files;
  std::error_code failed;
  for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    if (!it->is_regular_file(failed)) continue;
    // Compared in lower case and without the dot, so that PART.STL is matched as stl.
    std::string extension = Lower(it->path().extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    if (std::find(readers.begin(), readers.end(), extension) != readers.end()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  // Compared by file name alone: for a bare name the folder is listed as ".", and its entries come
  // back as ./name, which would not equal the path as given.
  const fs::path self = fs::path(model);
  auto at = std::find_if(files.begin(), files.end(), [&](const fs::path& p) {
    return p.filename() == self.filename();
  });
  if (files.empty()) return model;
  const long n = static_cast<long>(files.size());
  // A model no longer in the folder has no place of its own: a step forward from -1 gives the
  // first file, and a step back from 0 the last.
  long i = at == files.end() ? (step > 0 ? -1 : 0) : at - files.begin();
  // The remainder of a negative number is negative, hence the added n. With 5 files, stepping back
  // from 0 gives -1, then 4, the last file.
  i = ((i + step) % n + n) % n;
  // Built on the model's own parent path, so a bare name stays bare and can be compared with the
  // one that was asked for.
  return (fs::path(model).parent_path() / files[static_cast<size_t>(i)].filename()).string();
}

// Finds the smallest whole divisor that brings the frame within both limits, rounding sides up so
// that neither reaches 0. With a side limit of 4096 and pixels to spare, 10000x3000 fails at 1 and
// 2 and fits at 3 as 3334x1000. Both limits must be at least 1, or no divisor would ever fit.
FrameFit FitFrame(int width, int height, int maxSide, int64_t maxPixels) {
  for (int d = 1;; ++d) {
    const int w = (width + d - 1) / d, h = (height + d - 1) / d;
    if (w <= maxSide && h <= maxSide && int64_t{w} * h <= maxPixels) return {w, h, d};
  }
}

// Covers every pixel of the outline exactly once. The box is drawn by exclusive-or, so a pixel
// drawn twice would turn back and leave a gap. For corners (0,0) and (4,3) the segments hold 5, 3,
// 4 and 2 pixels, 14 in all, the whole outline.
std::vector<Segment> BoxOutline(int ax, int ay, int bx, int by) {
  const int x0 = std::min(ax, bx), x1 = std::max(ax, bx);
  const int y0 = std::min(ay, by), y1 = std::max(ay, by);
  // A box without width or height is one line.
  if (x0 == x1 || y0 == y1) return {{x0, y0, x1, y1}};
  // Top and bottom take the corners; the sides run between them. The left side
  // exists only where there is a row between top and bottom.
  std::vector<Segment> out{{x0, y0, x1, y0}, {x1, y0 + 1, x1, y1}, {x1 - 1, y1, x0, y1}};
  // With just one row between y0 and y1 the top and bottom lines already hold both left pixels,
  // and a left side would run backwards over them.
  if (y1 - y0 >= 2) out.push_back({x0, y1 - 1, x0, y0 + 1});
  return out;
}

// Turns dropped URIs into local paths. An entry that GLib cannot turn into a file name, such as a
// web address, is left out, so the result may be shorter than the list or empty.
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

// Builds the viewer in the order its parts need: the load options go in before a model is read,
// and the window exists before Open sets its title and asks for a frame. A bad size or a renderer
// that cannot be set up gives null.
std::unique_ptr<Viewer> Viewer::Create(const ViewerOptions& options, FrameError* error) {
  if (!w5host::CheckFrameSize(options.width, options.height, 1, error)) return nullptr;
  std::unique_ptr<FrameRenderer> renderer = FrameRenderer::Create(error, options.plugin);
  if (!renderer) return nullptr;
  FrameRenderer::LoadOptions load;
  load.memoryLimit = options.memoryLimit;
  load.standIns = true;
  renderer->SetLoadOptions(load);
  std::unique_ptr<Viewer> viewer(new Viewer(options, std::move(renderer)));
  viewer->width_ = options.width;
  viewer->height_ = options.height;
  // The window keeps the size asked for; only the renderer gets the reduced one.
  const FrameFit fit = FitFrame(options.width, options.height, options.maxFrameSide, options.maxFramePixels);
  if (!viewer->renderer_->SetSize(fit.width, fit.height, error)) return nullptr;
  viewer->BuildWindow();
  if (!options.files.empty()) {
    FrameError failed;
    // A model that fails to load does not fail Create: the window still opens, with the message in
    // its top label.
    if (!viewer->Open(options.files, &failed))
      std::fprintf(stderr, "drvsoft-view: %s\n", failed.message.c_str());
  } else {
    viewer->FitCamera();
  }
  // The interval is in seconds and the timer in milliseconds; zero or less turns watching off. The
  // timer holds a bare pointer to the viewer, so the destructor has to remove it.
  if (options.watchInterval > 0)
    viewer->watch_ = g_timeout_add(static_cast<guint>(options.watchInterval * 1000), OnWatch, viewer.get());
  return viewer;
}

// Passes the starting modes, pose, thread count and poll to the renderer before any model is
// loaded. The poll captures this, which is why the destructor takes it away again.
Viewer::Viewer(const ViewerOptions& options, std::unique_ptr<FrameRenderer> renderer)
    : options_(options), renderer_(std::move(renderer)) {
  renderer_->SetModes(options_.modes);
  animationTime_ = options_.animationTime;
  renderer_->SetAnimation(options_.posed, options_.animationIndex, animationTime_);
  renderer_->SetThreads(options_.threads);
  renderer_->SetInterruptPoll([this] { return InputPending(); }, options_.interruptBudget);
}

// The timers and idle callbacks go first, since they carry this as their data. The handlers are
// then disconnected before the window is destroyed, so that destroying it does not call back into
// an object being torn down.
Viewer::~Viewer() {
  if (idle_ != 0) g_source_remove(idle_);
  if (watch_ != 0) g_source_remove(watch_);
  if (wheelRest_ != 0) g_source_remove(wheelRest_);
  if (errorIdle_ != 0) g_source_remove(errorIdle_);
  if (playTimer_ != 0) g_source_remove(playTimer_);
  renderer_->SetInterruptPoll(nullptr);
  // Null when the user has already closed the window; the destroy handler cleared canvas_ along
  // with it.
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
  // Keeps GTK from painting its theme background over the area before each expose.
  gtk_widget_set_app_paintable(canvas_, TRUE);
  gtk_widget_set_can_focus(canvas_, TRUE);
  // A drawing area gets no button, motion or scroll events unless they are asked for.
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
  // Keys are taken on the window, so they work whichever widget inside it has the focus; the mouse
  // is taken on the canvas, where coordinates match the frame.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(canvas_, "drag-data-received", G_CALLBACK(OnDrop), this);
  // Once the window is gone nothing of it may be touched again.
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](Viewer* self) {
                             self->window_ = nullptr;
                             self->canvas_ = nullptr;
                           }),
                           this);
  // Starts with no targets, and the next call adds the URI types. The defaults leave highlighting,
  // accepting and finishing the drop to GTK, so OnDrop has just the data to read.
  gtk_drag_dest_set(canvas_, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(canvas_);

  renderer_->Attach(canvas_);
}

// Replaces what is shown with the given files. Loading stops at the first failure, and the models
// read before it stay on screen with the message in the top label.
bool Viewer::Open(const std::vector<std::string>& files, FrameError* error) {
  renderer_->ClearModels();
  files_.clear();
  status_.clear();
  notice_.clear();
  // The files asked for are watched even when they fail to load: one caught
  // half written loads once it is whole.
  requested_ = files;
  // One stamp for each requested file, taken before loading: a file written while it is being read
  // then differs at the next check and is read again. A file that is missing gets the minimum
  // time, so its appearance counts as a change too.
  stamps_.clear();
  for (const std::string& file : files) {
    std::error_code failed;
    stamps_.push_back(std::filesystem::last_write_time(file, failed));
  }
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
  if (!ok) ShowError(status_);
  std::string title = "drvsoft-view";
  for (size_t i = 0; i < files_.size(); ++i) title += (i == 0 ? ": " : ", ") + DisplayName(files_[i]);
  if (window_ != nullptr) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  // Fitting uses the bounds of the loaded models, so it has to come after the loop.
  FitCamera();
  RequestFrame();
  return ok;
}

bool Viewer::Reload(FrameError* error) {
  // Saved before Open, which fits the camera anew. Open merely queues a frame, so the pose put
  // back below is in place by the time that frame is drawn.
  const CameraPose pose = renderer_->pose();
  const std::vector<std::string> files = requested_;
  if (files.empty()) return true;
  // A model that was on screen keeps its camera; one that failed before gets
  // the fitted one.
  const bool shown = !files_.empty();
  const bool ok = Open(files, error);
  if (ok && shown) renderer_->SetPose(pose);
  return ok;
}

// Compares each requested file with the stamp Open took. Open renews the stamps even when loading
// fails, so a broken file is tried once per change and not at every tick.
bool Viewer::ReloadIfChanged() {
  for (size_t i = 0; i < requested_.size(); ++i) {
    std::error_code failed;
    const auto stamp = std::filesystem::last_write_time(requested_[i], failed);
    // A file that cannot be read right now, perhaps because it is being replaced, is passed over
    // and the model on screen stays.
    if (failed || stamp == stamps_[i]) continue;
    FrameError error;
    if (!Reload(&error)) std::fprintf(stderr, "drvsoft-view: %s\n", error.message.c_str());
    // One reload reads all the files and replaces both lists this loop runs over, so it must stop
    // here.
    return true;
  }
  return false;
}

gboolean Viewer::OnWatch(gpointer data) {
  static_cast<Viewer*>(data)->ReloadIfChanged();
  // Keeps the timer running; FALSE would remove it.
  return TRUE;
}

void Viewer::ShowError(const std::string& message) {
  if (!options_.errorDialogs || message.empty()) return;
  // From the main loop, not from inside the handler that met the error: the
  // dialog runs a loop of its own until it is answered.
  errors_.push_back(message);
  if (errorIdle_ == 0) errorIdle_ = g_idle_add(OnError, this);
}

gboolean Viewer::OnError(gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  // Cleared, and the queue emptied, before a dialog opens. The dialog runs a main loop in which
  // another load may fail; that error then goes into the fresh queue with an idle callback of its
  // own.
  self->errorIdle_ = 0;
  std::vector<std::string> errors;
  errors.swap(self->errors_);
  for (const std::string& e : errors) self->renderer_->ShowErrorDialog(e);
  return FALSE;
}

void Viewer::FitCamera() {
  SetView(options_.camera);
}

void Viewer::SetView(const CameraOptions& options) {
  FrameError error;
  if (!renderer_->SetCamera(options, &error)) {
    // Options that make no camera for these bounds: the plain fitted one.
    status_ = error.message;
    // Keeps the up axis alone, so the model does not tip over when the other options are given up.
    CameraOptions plain;
    plain.up = options.up;
    renderer_->SetCamera(plain, &error);
  }
}

// Marks a frame as due and queues at most one idle callback. Idle priority is below that of
// events, so a burst of motion events is handled first and ends in one frame at the latest pose.
void Viewer::RequestFrame() {
  framePending_ = true;
  if (idle_ == 0 && canvas_ != nullptr)
    idle_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, OnIdle, this, nullptr);
}

gboolean Viewer::OnIdle(gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  // Cleared before drawing: an interrupted frame calls RequestFrame, which could not queue another
  // callback while this one still counted.
  self->idle_ = 0;
  self->DrawPending();
  return FALSE;
}

bool Viewer::DrawPending() {
  // An expose may have drawn the frame between the request and this callback; then nothing is left
  // to do.
  if (!framePending_) return false;
  return DrawFrame();
}

// True while a drag moves the camera or the wheel has turned within the rest time. A box drag
// leaves the view alone and is not counted.
bool Viewer::Quick() const {
  return drag_ == Drag::kOrbit || drag_ == Drag::kPan || drag_ == Drag::kZoom || wheelRest_ != 0;
}

gboolean Viewer::OnWheelRest(gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  // Cleared first, so that Quick() is false and the frame asked for below comes at full quality.
  self->wheelRest_ = 0;
  // Nothing is redrawn when the last frame was already a full one.
  if (self->lastQuick_ || self->framePending_) self->RequestFrame();
  return FALSE;
}

// Draws and presents one frame, returning true only if it reached the presenting step. An
// interrupted frame is queued again; after any other error the request stays cleared, so a frame
// that fails does not repeat in an endless loop.
bool Viewer::DrawFrame() {
  // An unmapped window gets its frame with its first expose.
  if (canvas_ == nullptr || !gtk_widget_get_mapped(canvas_)) return false;
  framePending_ = false;
  GdkWindow* window = gtk_widget_get_window(canvas_);

  const auto start = std::chrono::steady_clock::now();
  const bool quick = Quick();
  const FrameFit fit = FitFrame(width_, height_, options_.maxFrameSide, options_.maxFramePixels);
  // The two divisors multiply, and the sides round up. A window limit of 2 and a quick divisor of
  // 3 give 6, so a 1000-pixel side is drawn at 167.
  const int divisor = fit.divisor * (quick ? quickDivisor_ : 1);
  const int fw = std::max(1, (width_ + divisor - 1) / divisor), fh = std::max(1, (height_ + divisor - 1) / divisor);
  FrameError error;
  renderer_->SetQuick(quick);
  if (!renderer_->SetSize(fw, fh, &error)) {
    status_ = error.message;
    return false;
  }
  divisor_ = divisor;
  // Comes before rendering because the plates need the label rectangles. The time in the bottom
  // label is therefore that of the previous frame.
  LayoutLabels();

  DRIVER3D* driver = renderer_->driver();
  // Asked before Render, which clears the buffers and with them the mark that the box is still on
  // screen.
  const bool overlayUp = driver->DynamicsValid(canvas_);
  if (!renderer_->Render(&error)) {
    // From here on every way out has to call EndFrame, the failures included.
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
  // At full size frame and window pixels match, so the plates go into the frame before it is
  // presented. A smaller frame would stretch them, so PresentScaled lays them over the scaled rows
  // instead.
  if (divisor == 1) {
    for (const Label& label : labels_) renderer_->PaintPlate(label.rect, kPlateColour);
    renderer_->Present(window);
  } else {
    w5host::Image image;
    if (!renderer_->Capture(&image, &error)) {
      renderer_->EndFrame();
      status_ = error.message;
      return false;
    }
    PresentScaled(image);
  }
  const auto end = std::chrono::steady_clock::now();
  lastFrameSeconds_ = std::chrono::duration<double>(end - start).count();
  const double interval = std::chrono::duration<double>(end - lastPresented_).count();
  // Smoothed over a few pictures, so that the figure reads steadily; a pause of
  // the user's between two pictures says nothing of the rate.
  if (lastPresented_ != std::chrono::steady_clock::time_point{} && interval < 1.0) {
    const double rate = 1.0 / std::max(1e-6, interval);
    // The first measurement is taken whole; later ones count 0.3. A figure of 20 followed by a
    // measured 30 shows 23.
    picturesPerSecond_ = picturesPerSecond_ == 0 ? rate : 0.7 * picturesPerSecond_ + 0.3 * rate;
  }
  lastPresented_ = end;
  // The new frame wiped any box from the window, as clearing recorded; a zoom
  // drag draws it afresh at the next motion.
  DrawLabelText();
  renderer_->EndFrame();
  ++framesDrawn_;
  frameWidth_ = fw;
  frameHeight_ = fh;
  lastQuick_ = quick;
  if (quick) {
    ++quickFrames_;
    // Tunes the next quick frame by this one. With a budget of 0.1 s, 0.12 s makes it coarser,
    // 0.03 s finer, and anything from 0.035 to 0.1 s leaves it alone, which keeps the resolution
    // from hopping. Full frames do not count, since they are not meant to meet the budget.
    if (lastFrameSeconds_ > options_.quickBudget && quickDivisor_ < kMaxQuickDivisor) ++quickDivisor_;
    else if (lastFrameSeconds_ < kFinerBelow * options_.quickBudget && quickDivisor_ > 1) --quickDivisor_;
  }
  return true;
}

// Shows a frame drawn smaller than the window at the window's size, each window
// pixel taking the frame pixel it falls on, with the labels' plates. Only the
// part of the window on the screen is sent, a band of rows at a time, so that a
// window far larger than the screen costs no more than the screen.
void Viewer::PresentScaled(const w5host::Image& frame) {
  GdkWindow* window = gtk_widget_get_window(canvas_);
  int ox = 0, oy = 0;
  gdk_window_get_origin(window, &ox, &oy);
  GdkScreen* screen = gdk_window_get_screen(window);
  // The visible part in window coordinates. A window whose left edge lies 100 pixels off the
  // screen starts at column 100; one at x = 1500 on a screen 1920 wide ends at column 420.
  const int x0 = std::max(0, -ox), y0 = std::max(0, -oy);
  const int x1 = std::min(width_, gdk_screen_get_width(screen) - ox);
  const int y1 = std::min(height_, gdk_screen_get_height(screen) - oy);
  if (x1 <= x0 || y1 <= y0 || frame.width < 1 || frame.height < 1) return;
  const int columns = x1 - x0;
  // The frame column for each visible window column, worked out once for all rows. With a
  // 500-pixel frame in a 1000-pixel window, column 999 takes 499. Since x stays below width_, the
  // result stays inside the frame.
  std::vector<int> source(static_cast<size_t>(columns));
  for (int x = x0; x < x1; ++x)
    source[static_cast<size_t>(x - x0)] = static_cast<int>(int64_t{x} * frame.width / width_);
  std::vector<guchar> band(static_cast<size_t>(columns) * kScaledBand * 3);
  GdkGC* gc = gdk_gc_new(window);
  for (int top = y0; top < y1; top += kScaledBand) {
    const int rows = std::min(kScaledBand, y1 - top);
    for (int r = 0; r < rows; ++r) {
      const int y = top + r;
      const uint8_t* row = frame.Pixel(0, static_cast<int>(int64_t{y} * frame.height / height_));
      guchar* out = band.data() + static_cast<size_t>(r) * columns * 3;
      for (int c = 0; c < columns; ++c) std::memcpy(out + c * 3, row + source[static_cast<size_t>(c)] * 3, 3);
      for (const Label& label : labels_) {
        if (y < label.rect.top || y >= label.rect.bottom) continue;
        // Clipped to the visible columns, since the band holds nothing outside them.
        for (int x = std::max(x0, label.rect.left); x < std::min(x1, label.rect.right); ++x) {
          guchar* p = out + (x - x0) * 3;
          p[0] = kPlateColour & 0xFF, p[1] = (kPlateColour >> 8) & 0xFF, p[2] = (kPlateColour >> 16) & 0xFF;
        }
      }
    }
    // The band's rows are packed without padding, so the row stride is exactly three bytes a
    // column. The last band may have fewer rows than the buffer.
    gdk_draw_rgb_image(window, gc, x0, top, columns, rows, GDK_RGB_DITHER_NONE, band.data(), columns * 3);
  }
  g_object_unref(gc);
}

std::string Viewer::InfoText() const {
  const FrameRenderer::Counts counts = renderer_->ModelCounts();
  std::string out;
  for (const std::string& file : files_) out += (out.empty() ? "" : ", ") + DisplayName(file);
  if (out.empty()) out = "no model";
  // The file names are added to the string directly, so a long list of them cannot crowd the
  // figures out of this fixed buffer.
  char lines[512];
  std::snprintf(lines, sizeof lines,
                "\n%llu triangles, %llu vertices\n%llu materials, %llu textures\n"
                "frame %dx%d: %.1f ms, %.1f pictures a second",
                static_cast<unsigned long long>(counts.triangles),
                static_cast<unsigned long long>(counts.vertices),
                static_cast<unsigned long long>(counts.materials),
                static_cast<unsigned long long>(counts.textures), frameWidth_, frameHeight_,
                lastFrameSeconds_ * 1e3, picturesPerSecond_);
  out += lines;
  // Added only when moving the view draws a different number of triangles than resting does.
  if (counts.quickTriangles != counts.triangles) {
    std::snprintf(lines, sizeof lines, "\nwhile the view moves: %llu triangles",
                  static_cast<unsigned long long>(counts.quickTriangles));
    out += lines;
  }
  return out;
}

// A block of text wrapped to the window (at word boundaries, or anywhere in a
// word longer than a line), on a plate; its top left at (x, y), or its bottom
// left when fromBottom.
Label Viewer::Layout(const std::string& text, int x, int y, bool fromBottom) {
  Label label;
  label.text = text;
  PangoLayout* layout = gtk_widget_create_pango_layout(canvas_, text.c_str());
  // Leaves the margin on the right and the padding on both sides: a window 800 wide with x at 6
  // has room for 782 pixels. At least 1 is kept, since a negative width would switch wrapping off
  // in Pango.
  const int room = std::max(1, width_ - x - kLabelMargin - 2 * kPlatePadding);
  pango_layout_set_width(layout, room * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  int widest = 0, height = 0;
  std::vector<int> tops;
  const char* utf8 = pango_layout_get_text(layout);
  for (GSList* it = pango_layout_get_lines_readonly(layout); it != nullptr; it = it->next) {
    auto* line = static_cast<PangoLayoutLine*>(it->data);
    // Pango gives a line's start and length in bytes, so they can index the UTF-8 text directly.
    std::string piece(utf8 + line->start_index, static_cast<size_t>(line->length));
    // The line as the driver lays it out alone: its extent, ink or line box,
    // whichever is larger.
    PangoLayout* alone = gtk_widget_create_pango_layout(canvas_, piece.c_str());
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(alone, &ink, &logical);
    g_object_unref(alone);
    const int right = std::max(ink.x + ink.width, logical.x + logical.width);
    widest = std::max(widest, right);
    tops.push_back(height);
    height += logical.height;
    label.lines.push_back(piece);
  }
  g_object_unref(layout);
  // From the bottom, y is the lower edge of the plate, so the text height and both paddings are
  // taken off. The height is known only after wrapping.
  const int top = fromBottom ? y - height - 2 * kPlatePadding : y;
  label.rect = tagRECT{x, top, x + widest + 2 * kPlatePadding, top + height + 2 * kPlatePadding};
  for (int t : tops) label.lineTops.push_back(top + kPlatePadding + t);
  return label;
}

// Rebuilds the labels for each frame, since their wrapping follows the window and their text the
// state. An error message takes the place of the file names at the top.
void Viewer::LayoutLabels() {
  std::string top;
  if (!status_.empty()) {
    top = status_;
  } else if (files_.empty()) {
    top = "drop a model file here, or press control + o (h: help)";
  } else {
    for (const std::string& file : files_) top += (top.empty() ? "" : ", ") + DisplayName(file);
  }
  // At the top, which stays on the screen however large the window grows.
  const FrameFit fit = FitFrame(width_, height_, options_.maxFrameSide, options_.maxFramePixels);
  if (fit.divisor > 1)
    top += "\nthe window is larger than the largest frame: drawn at " + std::to_string(fit.width) + "x" +
           std::to_string(fit.height) + " and scaled";
  char time[32];
  std::snprintf(time, sizeof time, "%.1f ms", lastFrameSeconds_ * 1e3);
  std::string bottom = time + ModeWords(renderer_->modes());
  if (!notice_.empty()) bottom += "  " + notice_;

  labels_.clear();
  labels_.push_back(Layout(top, kLabelMargin, kLabelMargin, false));
  labels_.push_back(Layout(bottom, kLabelMargin, height_ - kLabelMargin, true));
  if (overlay_ != Overlay::kNone) {
    std::string text;
    if (overlay_ == Overlay::kHelp) {
      for (const ViewerAction& a : kActions) text += (text.empty() ? "" : "\n") + std::string(a.input) + ":  " + a.effect;
    } else {
      text = InfoText();
    }
    // Placed under the top label, however many lines that wrapped to, so that label has to be the
    // first in the list.
    labels_.push_back(Layout(text, kLabelMargin, labels_[0].rect.bottom + kLabelMargin, false));
  }
}

// Runs after the frame is presented and writes over it in window coordinates, so the text stays
// sharp even when the frame was scaled up.
void Viewer::DrawLabelText() {
  for (const Label& label : labels_)
    for (size_t i = 0; i < label.lines.size(); ++i) {
      tagRECT rect{label.rect.left + kPlatePadding, label.lineTops[i], label.rect.right, label.rect.bottom};
      renderer_->driver()->RenderText(rect, Wide(label.lines[i]).c_str(), 0);
    }
}

// Draws by exclusive-or, so a second call with the same corners takes the box away again. The
// corners must not change between drawing and erasing.
void Viewer::DrawBox() {
  DRIVER3D* driver = renderer_->driver();
  for (const Segment& s : BoxOutline(boxX0_, boxY0_, boxX1_, boxY1_)) {
    POINT3D a(static_cast<float>(s.x0), static_cast<float>(s.y0), 0.0f);
    POINT3D b(static_cast<float>(s.x1), static_cast<float>(s.y1), 0.0f);
    driver->DrawLine(canvas_, &a, &b);
  }
}

// The flag alone is not enough: a frame presented since the box was drawn has wiped it, and the
// driver keeps track of that.
bool Viewer::zoom_box_shown() const {
  return boxShown_ && renderer_->driver()->DynamicsValid(canvas_);
}

// The renderer's poll during a frame; true makes Render stop with kInterrupted. Queued events are
// looked at but not handled, so no handler changes the camera or models in the middle of a frame.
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
    // Puts back a copy, so the event taken from the queue is still ours to free.
    gdk_event_put(event);
    gdk_event_free(event);
  }
  return input;
}

// Flips one mode for a key. Any other key returns false and leaves the modes and the frame as they
// are.
bool Viewer::ToggleMode(guint keyval) {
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
    case GDK_KEY_g: m.grid = !m.grid; break;
    case GDK_KEY_x: m.axes = !m.axes; break;
    default: return false;
  }
  renderer_->SetModes(m);
  RequestFrame();
  return true;
}

// Renders the picture afresh without labels or zoom box, at the window's size or the reduced one
// of a window beyond the frame limits. Returns the path written, or an empty string on failure.
std::string Viewer::Screenshot() {
  const std::string path = ScreenshotPath(files_.empty() ? std::string() : files_.front());
  const FrameFit fit = FitFrame(width_, height_, options_.maxFrameSide, options_.maxFramePixels);
  FrameError error;
  w5host::Image image;
  renderer_->SetQuick(false);
  // The frame alone, without stopping for input: the user waits for it.
  renderer_->SetInterruptPoll(nullptr);
  const bool ok = renderer_->SetSize(fit.width, fit.height, &error) && renderer_->RenderImage(&image, &error) &&
                  w5host::WritePng(path, image, &error);
  // Put back before the result is looked at, so a failed screenshot does not leave later frames
  // unable to stop for input. Size and quick mode need no such care, as DrawFrame sets both each
  // time.
  renderer_->SetInterruptPoll([this] { return InputPending(); }, options_.interruptBudget);
  if (!ok) {
    status_ = error.message;
    ShowError(status_);
    RequestFrame();
    return {};
  }
  notice_ = "wrote " + path;
  RequestFrame();
  return path;
}

void Viewer::OpenDialog() {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(kOpenDialogTitle, GTK_WINDOW(window_),
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
                                                  GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  if (!files_.empty()) {
    const std::string folder = std::filesystem::path(files_.front()).parent_path().string();
    // A model given by bare name has no folder part; the chooser then picks its own starting
    // folder.
    if (!folder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
  }
  GtkFileFilter* models = gtk_file_filter_new();
  gtk_file_filter_set_name(models, "model files");
  for (const std::string& extension : FrameRenderer::Readers()) {
    std::string pattern = "*." + extension;
    gtk_file_filter_add_pattern(models, pattern.c_str());
    // The filter's patterns are case-sensitive, so each extension goes in twice: for stl, *.stl
    // and *.STL.
    pattern = "*." + Lower(extension);
    for (char& c : pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    gtk_file_filter_add_pattern(models, pattern.c_str());
  }
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), models);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "all files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  std::vector<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = names; it != nullptr; it = it->next) {
      chosen.push_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(names);
  }
  gtk_widget_destroy(dialog);
  // Cancelling leaves the models on screen, which Open would have cleared.
  if (chosen.empty()) return;
  FrameError error;
  if (!Open(chosen, &error)) std::fprintf(stderr, "drvsoft-view: %s\n", error.message.c_str());
}

void Viewer::StepFile(int step) {
  // Steps from the file asked for, not the one loaded, so the arrow keys can move on past a file
  // that failed to load.
  if (requested_.empty()) return;
  const std::string next = NeighbourFile(requested_.front(), step);
  // A lone model in its folder is its own neighbour and is not loaded again. With several files
  // open, the step goes on and leaves just the one.
  if (next == requested_.front() && requested_.size() == 1) return;
  FrameError error;
  if (!Open({next}, &error)) std::fprintf(stderr, "drvsoft-view: %s\n", error.message.c_str());
}

// Cases that end in break share the frame request at the bottom. Those that return either ask for
// a frame in the method they call, wait for the window system, or change nothing on screen.
void Viewer::PressKey(guint keyval, guint state) {
  const bool control = (state & GDK_CONTROL_MASK) != 0;
  w5host::UpAxis up = options_.camera.up;
  const double angle = options_.camera.viewAngle;
  switch (keyval) {
    case GDK_KEY_q:
    case GDK_KEY_Escape:
      if (window_ != nullptr) gtk_widget_destroy(window_);
      return;
    case GDK_KEY_r:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      FitCamera();
      break;
    case GDK_KEY_KP_1:
    // The same key with Num Lock off; the other keypad views pair up likewise.
    case GDK_KEY_KP_End:
      SetView(w5host::StandardViewOptions(w5host::StandardView::kFront, up, angle));
      break;
    case GDK_KEY_KP_3:
    case GDK_KEY_KP_Page_Down:
      SetView(w5host::StandardViewOptions(w5host::StandardView::kRight, up, angle));
      break;
    case GDK_KEY_KP_7:
    case GDK_KEY_KP_Home:
      SetView(w5host::StandardViewOptions(w5host::StandardView::kTop, up, angle));
      break;
    case GDK_KEY_KP_9:
    case GDK_KEY_KP_Page_Up:
      SetView(w5host::StandardViewOptions(w5host::StandardView::kIsometric, up, angle));
      break;
    case GDK_KEY_h:
      overlay_ = overlay_ == Overlay::kHelp ? Overlay::kNone : Overlay::kHelp;
      break;
    case GDK_KEY_i:
      overlay_ = overlay_ == Overlay::kInfo ? Overlay::kNone : Overlay::kInfo;
      break;
    case GDK_KEY_o:
    case GDK_KEY_O:
      if (control) OpenDialog();
      return;
    case GDK_KEY_Left:
      StepFile(-1);
      return;
    case GDK_KEY_Right:
      StepFile(1);
      return;
    case GDK_KEY_F5: {
      FrameError error;
      if (!Reload(&error)) std::fprintf(stderr, "drvsoft-view: %s\n", error.message.c_str());
      return;
    }
    case GDK_KEY_F11:
      // Set ahead of the window manager's answer; OnWindowState corrects it if full screen is
      // refused or left by other means.
      fullscreen_ = !fullscreen_;
      if (fullscreen_) gtk_window_fullscreen(GTK_WINDOW(window_));
      else gtk_window_unfullscreen(GTK_WINDOW(window_));
      return;
    case GDK_KEY_F12:
      Screenshot();
      return;
    case GDK_KEY_space:
      TogglePlay();
      return;
    case GDK_KEY_k:
      // Affects the next orbit step alone, so no frame is needed.
      options_.trackball = !options_.trackball;
      return;
    default:
      // A letter pressed with control is not a mode key.
      if (!control) ToggleMode(keyval);
      return;
  }
  RequestFrame();
}

gboolean Viewer::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
    self->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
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
  // Count is the number of exposes still to follow in this run, so 0 marks the last.
  if (event->count == 0) self->DrawFrame();
  return TRUE;
}

void Viewer::OnSizeAllocate(GtkWidget*, GtkAllocation* allocation, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  // An allocation that only moves the widget, or repeats its size, costs no frame.
  if (allocation->width == self->width_ && allocation->height == self->height_) return;
  // Any size is shown: one beyond the largest frame gets a smaller frame scaled.
  self->width_ = std::max(1, allocation->width);
  self->height_ = std::max(1, allocation->height);
  self->RequestFrame();
}

gboolean Viewer::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  // GTK reports a double click as an extra press of another type, which is dropped here. A second
  // button pressed during a drag does not change what the drag does.
  if (event->type != GDK_BUTTON_PRESS || self->drag_ != Drag::kNone) return TRUE;
  gtk_widget_grab_focus(widget);
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  switch (event->button) {
    // Control wins over shift when both are held.
    case 1: self->drag_ = control ? Drag::kBox : shift ? Drag::kPan : Drag::kOrbit; break;
    case 2: self->drag_ = Drag::kPan; break;
    case 3: self->drag_ = Drag::kZoom; break;
    default: return TRUE;
  }
  self->lastX_ = event->x;
  self->lastY_ = event->y;
  if (self->drag_ == Drag::kBox) {
    // Both corners start at the pointer, clamped to the canvas so that the box stays on pixels of
    // the frame.
    self->boxX0_ = self->boxX1_ = std::clamp(static_cast<int>(event->x), 0, self->width_ - 1);
    self->boxY0_ = self->boxY1_ = std::clamp(static_cast<int>(event->y), 0, self->height_ - 1);
  }
  return TRUE;
}

gboolean Viewer::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  if (self->drag_ == Drag::kNone) return TRUE;
  const double dx = event->x - self->lastX_, dy = event->y - self->lastY_;
  // Moved on with every event, so the steps below are relative to the last event and add up over
  // the drag.
  self->lastX_ = event->x;
  self->lastY_ = event->y;
  DRIVER3D* driver = self->renderer_->driver();
  if (self->drag_ == Drag::kBox) {
    // Erase the box drawn last, unless a frame presented since has wiped it.
    if (self->boxShown_ && driver->DynamicsValid(self->canvas_)) self->DrawBox();
    // The corners change only after the old box has been erased, since DrawBox reads them.
    self->boxX1_ = std::clamp(static_cast<int>(event->x), 0, self->width_ - 1);
    self->boxY1_ = std::clamp(static_cast<int>(event->y), 0, self->height_ - 1);
    self->DrawBox();
    self->boxShown_ = true;
    // Tells the driver the box is on the window, which the DynamicsValid checks rely on until a
    // frame wipes it.
    driver->SetDynamicsUp(self->canvas_);
    return TRUE;
  }
  CameraPose pose = self->renderer_->pose();
  // Both directions are measured against the height: 60 pixels in a window 600 high is a pan of
  // 0.1, sideways as well as up.
  const double h = self->height_;
  switch (self->drag_) {
    case Drag::kOrbit:
      // The side of the model facing the camera follows the pointer: the camera
      // goes the other way round.
      if (self->options_.trackball) {
        w5host::Azimuth(&pose, -dx * kOrbitDegreesPerPixel);
        w5host::Elevation(&pose, dy * kOrbitDegreesPerPixel);
      } else {
        w5host::Turntable(&pose, w5host::UpVector(self->options_.camera.up), -dx * kOrbitDegreesPerPixel,
                          dy * kOrbitDegreesPerPixel);
      }
      break;
    case Drag::kPan:
      // The point under the pointer stays under it (at the focal distance).
      w5host::Pan(&pose, -dx / h, dy / h);
      break;
    case Drag::kZoom:
      // Dragging up makes dy negative and the factor larger than 1, which zooms in: 70 pixels up
      // is e^0.7, about 2. The same way back down undoes it.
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
  // Cleared before a frame is asked for, so that Quick() no longer holds and the frame is drawn in
  // full.
  self->drag_ = Drag::kNone;
  // The view rests: the full frame, if a quick one is on screen.
  if (drag != Drag::kBox) {
    if (self->lastQuick_ || self->framePending_) self->RequestFrame();
    return TRUE;
  }
  DRIVER3D* driver = self->renderer_->driver();
  if (self->boxShown_ && driver->DynamicsValid(self->canvas_)) self->DrawBox();
  self->boxShown_ = false;
  const int w = std::abs(self->boxX1_ - self->boxX0_), h = std::abs(self->boxY1_ - self->boxY0_);
  // The box is already erased at this point, so a click leaves nothing behind.
  if (w < kMinimumBox || h < kMinimumBox) return TRUE;
  // The box's centre moves to the middle of the view and its larger relative
  // side fills it.
  const double cx = 0.5 * (self->boxX0_ + self->boxX1_), cy = 0.5 * (self->boxY0_ + self->boxY1_);
  CameraPose pose = self->renderer_->pose();
  // Panned before zooming, because the offset is measured at the present scale. In a window
  // 800x600, a box centred at x = 600 pans by 200/600, about 0.33.
  w5host::Pan(&pose, (cx - 0.5 * self->width_) / self->height_, (0.5 * self->height_ - cy) / self->height_);
  // The smaller ratio keeps the whole box in view: for 200x100 pixels in 800x600 the ratios are 4
  // and 6, and the zoom is 4.
  w5host::Dolly(&pose, std::min(static_cast<double>(self->width_) / w, static_cast<double>(self->height_) / h));
  self->renderer_->SetPose(pose);
  self->RequestFrame();
  return TRUE;
}

gboolean Viewer::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<Viewer*>(data);
  CameraPose pose = self->renderer_->pose();
  // The two factors are inverses, so a turn up and a turn down bring the view back. Sideways
  // scrolling is ignored.
  if (event->direction == GDK_SCROLL_UP) w5host::Dolly(&pose, kWheelZoom);
  else if (event->direction == GDK_SCROLL_DOWN) w5host::Dolly(&pose, 1.0 / kWheelZoom);
  else return TRUE;
  self->renderer_->SetPose(pose);
  // A run of wheel turns moves the view like a drag: quick frames until the
  // wheel has rested a moment, then the full one.
  if (self->wheelRest_ != 0) g_source_remove(self->wheelRest_);
  // Each turn replaces the timer, so it fires once, 150 ms after the last turn.
  self->wheelRest_ = g_timeout_add(kWheelRestMs, OnWheelRest, self);
  self->RequestFrame();
  return TRUE;
}

gboolean Viewer::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  static_cast<Viewer*>(data)->PressKey(event->keyval, event->state);
  // Reported as handled, so GTK does not go on to use arrows or space for moving the focus. The
  // viewer is not touched after PressKey, which may have destroyed the window.
  return TRUE;
}

void Viewer::OnDrop(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                    gpointer self) {
  const guchar* text = gtk_selection_data_get_data(data);
  // The length is passed along explicitly, so the text is not read as a C string up to some
  // terminator.
  const gint length = gtk_selection_data_get_length(data);
  if (text == nullptr || length <= 0) return;
  const std::vector<std::string> files =
      FilesFromUriList(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
  // A drop without any local file keeps the present models; Open would have cleared them.
  if (files.empty()) return;
  FrameError error;
  if (!static_cast<Viewer*>(self)->Open(files, &error))
    std::fprintf(stderr, "drvsoft-view: %s\n", error.message.c_str());
}

}  // namespace drvsoft

// The frame API: what every tool calls to turn model files into pictures.
//
// A FrameRenderer loads the plug-in, creates its driver and owns one scene with
// its viewport, camera and progress context. A tool loads models into it, sets
// the size, the camera and the modes, renders a frame into the driver's own
// buffers and then either captures it (read from the colour buffer the driver
// exposes through its driver data) or presents it into a window. Nothing here
// opens a display: only Attach and Present touch GTK, and only with the widget
// and drawable the caller made.
//
// A frame is drawn in three steps so that a viewer can present it and draw its
// overlay between them:
//
//   renderer->Render(&error);              // activate, clear, paint, fog
//   renderer->Present(drawable);           // or Capture(&image, &error)
//   renderer->EndFrame();                  // deactivate
//
// and a headless tool says it in one: RenderImage(&image, &error).
//
// The plug-in keeps one active raster state per loaded copy, so one renderer
// draws at a time in a process; the tools render several files at once in
// separate processes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/interface.h"
#include "contract/records.h"

namespace w5host {

using Vec3 = std::array<double, 3>;
using Rgb = std::array<float, 3>;  // red, green, blue in 0..1

// What a failure was, in the classes the tools' exit statuses tell apart.
enum class FrameStatus : int {
  kOk = 0,
  kMismatch = 1,     // the picture differs from the reference image
  kUsage = 2,        // bad or conflicting arguments
  kInput = 3,        // an input file is missing, unreadable or not a model or image
  kFailure = 4,      // the plug-in, the driver or writing the output failed
  kInterrupted = 5,  // the progress context stopped the frame
};

// One line for the user, naming the file (where there is one) and the reason.
struct FrameError {
  FrameStatus status = FrameStatus::kOk;
  std::string message;
};

enum class UpAxis { kPlusX, kMinusX, kPlusY, kMinusY, kPlusZ, kMinusZ };

// Parses "+Y", "-z", "X" (a missing sign is +); false for anything else.
bool ParseUpAxis(const std::string& text, UpAxis* axis);

// Axis-aligned bounds of what the scene holds, in world space.
struct Bounds {
  Vec3 min{0, 0, 0};
  Vec3 max{0, 0, 0};
  bool valid = false;  // false for a scene with no points
};

// Where the camera is: what the viewer's orbit, pan and zoom change.
struct CameraPose {
  Vec3 eye{0, 0, 1};
  Vec3 target{0, 0, 0};
  Vec3 up{0, 1, 0};
  double viewAngle = 30.0;  // vertical, degrees
};

// The camera a tool asks for. Without a position the camera looks at the centre
// of the bounds along -Z (turned so that +Y becomes the up axis), at the
// distance where the bounding sphere fills the vertical view angle; then the
// azimuth (about the view-up vector through the focal point) and the elevation
// (about the axis to the right of the view) turn it.
struct CameraOptions {
  std::optional<Vec3> position;
  std::optional<Vec3> focalPoint;
  std::optional<Vec3> viewUp;
  double viewAngle = 30.0;   // vertical, degrees, in (0, 180)
  double azimuth = 0.0;      // degrees
  double elevation = 0.0;    // degrees
  UpAxis up = UpAxis::kPlusY;
  int fileCamera = -1;       // a camera stored in the file, by index; -1: the fitted camera
};

// The pose those options give for the bounds and a frame of width / height =
// aspect (in a frame taller than wide the sphere fills the horizontal angle);
// false with a reason for values that make no camera (not finite, a view-up
// along the view direction, a position on the focal point, an angle outside
// (0, 180)).
bool ResolveCamera(const CameraOptions& options, const Bounds& bounds, double aspect,
                   CameraPose* pose, FrameError* error);

// Turns the pose about the view-up vector through the target (azimuth) or about
// the axis to the right of the view (elevation), in degrees, keeping the distance.
void Azimuth(CameraPose* pose, double degrees);
void Elevation(CameraPose* pose, double degrees);
// Moves eye and target together in the view plane by fractions of the view's
// height at the target's distance (x to the right, y up).
void Pan(CameraPose* pose, double dx, double dy);
// Moves the eye towards the target: factor 2 halves the distance.
void Dolly(CameraPose* pose, double factor);

// The unit vector of an up axis.
Vec3 UpVector(UpAxis axis);
// A turntable orbit: the eye turns about the world's up axis through the target
// (azimuth) and then up or down (elevation), and the picture's up stays the
// world's up, so that no run of drags can roll the model or stand it on its head.
// The elevation stops short of looking straight along the up axis.
void Turntable(CameraPose* pose, const Vec3& worldUp, double azimuthDegrees,
               double elevationDegrees);

// The views a viewer offers at a key: the model from the front (the default
// direction of view), from its right, from above, and from the front right and
// above at equal angles to the three axes.
enum class StandardView { kFront, kRight, kTop, kIsometric };
// The camera options of that view for a model whose up axis is `up`: the fitted
// distance, turned by the view's azimuth and elevation.
CameraOptions StandardViewOptions(StandardView view, UpAxis up, double viewAngle = 30.0);

// How a frame is drawn.
struct RenderModes {
  Rgb background{0.2f, 0.2f, 0.2f};
  std::optional<Rgb> background2;  // bottom colour of a vertical gradient
  std::optional<Rgb> color;        // surface colour in place of the file's colours
  float opacity = 1.0f;            // below 1 the surfaces are translucent
  bool edges = false;              // mesh edges over the surfaces
  bool wireframe = false;          // edges only
  bool points = false;             // vertices only
  bool textures = true;            // false: materials without their textures
  bool geometryOnly = false;       // ignore the file's materials and textures
  // geometryOnly and color act on the models loaded after them.
  bool fog = false;                // depth fog towards the background colour
  // Faces seen from behind are drawn, lit as their fronts would be, unless
  // hideBackfaces culls them; materials the file makes two-sided are drawn either way.
  bool hideBackfaces = false;
  bool twoSided = false;           // faces seen from behind drawn whatever hideBackfaces says
  float lineWidth = 1.0f;          // pixels
  float pointSize = 10.0f;         // pixels, rounded to whole ones: a point of size N covers N x N pixels
  int ssaa = 1;                    // 1, or 2: drawn at twice the size, 2 x 2 box-filtered
  bool flat = false;               // one lit colour per triangle in place of per corner
  bool fxaa = false;               // edges smoothed in the captured picture
  bool transparent = false;        // RenderImage gives alpha: 0 where nothing was drawn
  bool showFilename = false;       // the model's file name written into the picture
  bool showMetadata = false;       // its counts and bounds written into the picture
  bool grid = false;               // a ground grid on the plane under the model, sized to it
  bool axes = false;               // the X, Y and Z axes in red, green and blue
};

// A picture as the tools keep it: rows top-down, red, green, blue bytes.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes
  // Rendered with a transparent background: width * height bytes, 0 where
  // nothing was drawn, 255 where something opaque was, between where the
  // background shows through; otherwise empty.
  std::vector<uint8_t> alpha;

  const uint8_t* Pixel(int x, int y) const {
    return rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
  }
};

// Seconds spent in each step, summed over the frames drawn since the last Reset.
struct FrameTimings {
  double load = 0;     // reading and importing model files
  double prepare = 0;  // host work: transforms, lighting, clip codes
  double raster = 0;   // the driver: clearing, painting, fog, resampling, capture
  double encode = 0;   // writing PNG files
  void Reset() { *this = FrameTimings{}; }
};

// The frame sizes a renderer accepts: each side from 1 to kMaxFrameSide pixels and
// at most kMaxFramePixels pixels in all (twice each side with supersampling).
inline constexpr int kMaxFrameSide = 16384;
inline constexpr int64_t kMaxFramePixels = int64_t{1} << 26;

bool CheckFrameSize(int width, int height, int ssaa, FrameError* error);

// A camera a model file stores; a view angle of 0 when the file gives none.
struct FileCamera {
  std::string name;
  CameraPose pose;
};

// What one loaded model holds, as a tool reports it.
struct ModelInfo {
  std::string path;
  size_t vertices = 0, faces = 0, triangles = 0, lines = 0, points = 0;
  std::vector<std::string> materials;
  std::vector<FileCamera> cameras;
  struct Animation {
    std::string name;
    double seconds = 0;
    unsigned nodes = 0, morphs = 0;  // channels moving nodes and weighing morph targets
  };
  std::vector<Animation> animations;
  // The pose an animation time gave: how many meshes followed bones or morph targets.
  bool posed = false;
  unsigned skinnedMeshes = 0, morphedMeshes = 0;
  Bounds bounds;
};

class FrameRenderer {
 public:
  // Loads the plug-in from pluginPath, or else $DRVSOFT_PLUGIN, or else
  // drvSOFT.so beside the running program (for an installed program, in the
  // installed library folder), and creates its driver. Null, with the reason,
  // when any of it fails.
  static std::unique_ptr<FrameRenderer> Create(FrameError* error,
                                               const std::string& pluginPath = {});
  ~FrameRenderer();
  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;

  // How models are loaded: the memory a model may build, and who is told the
  // share of a long load done so far (a fraction from 0 to 1).
  struct LoadOptions {
    uint64_t memoryLimit = uint64_t{4} << 30;  // the import's default
    std::function<void(double)> progress;
    // A lighter stand-in of each heavy model, drawn by quick frames while a view
    // moves (see SetQuick): for a viewer; a tool that draws still pictures spares
    // the time and memory.
    bool standIns = false;
  };
  void SetLoadOptions(LoadOptions options);

  // Imports a model file and adds its meshes, lines and points to the scene.
  bool LoadModel(const std::string& path, FrameError* error);
  void ClearModels();
  const std::vector<ModelInfo>& Models() const;
  // Models loaded from now on are posed at time seconds of their animation
  // number index (pose set), or drawn as the file places them without it.
  void SetAnimation(bool pose, int index, double seconds);
  Bounds SceneBounds() const;
  size_t ModelCount() const;

  // The file extensions the importer reads, lower case without the dot.
  static std::vector<std::string> Readers();

  bool SetSize(int width, int height, FrameError* error);
  int width() const;
  int height() const;

  void SetModes(const RenderModes& modes);
  const RenderModes& modes() const;

  // The threads the driver draws a frame on (its Threads setting); 0 or 1 keep
  // the one thread. The frame's bytes are the same for every count. Models are
  // loaded on as many threads (at most one a core the process may run on); what
  // is built is the same for every count too.
  void SetThreads(int threads);

  // The fitted camera for the current bounds (call after loading), or with
  // fileCamera set, that camera of the loaded files' (in loading order).
  bool SetCamera(const CameraOptions& options, FrameError* error);
  void SetPose(const CameraPose& pose);
  const CameraPose& pose() const;

  // For a viewer: the driver draws into this widget's window from now on.
  void Attach(GtkWidget* widget);

  // Asked between painting calls (of at most a few thousand triangles each) once
  // a frame has run past its time budget; answering true stops the frame, which
  // Render then reports as kInterrupted. Null removes it.
  void SetInterruptPoll(std::function<bool()> poll, double budgetSeconds = 0.05);

  // Draws the frame into the driver's buffers and leaves the driver active, so
  // that Present or Capture can follow; EndFrame deactivates it. A viewer that
  // wants the presented frame as well hands driver()->SetImage a capture picture
  // before presenting. A supersampled frame is presented at its full size;
  // Capture filters it down.
  bool Render(FrameError* error);
  bool Present(GdkDrawable* drawable);
  bool Capture(Image* image, FrameError* error);
  void EndFrame();

  // Render, Capture and EndFrame.
  bool RenderImage(Image* image, FrameError* error);

  // Frames while the view moves: each model whose full mesh is too heavy for a
  // smooth drag is drawn from a lighter stand-in made when it was loaded (nearby
  // vertices merged into one), until this is switched off again.
  void SetQuick(bool quick);
  bool quick() const;
  // What the loaded models hold, for a viewer's information; quickTriangles
  // counts what quick frames draw.
  struct Counts {
    uint64_t triangles = 0, vertices = 0, materials = 0, textures = 0, quickTriangles = 0;
  };
  Counts ModelCounts() const;

  // A plate of one colour over the frame between Render and Present (or
  // Capture), in front of everything drawn: what a viewer puts under its labels
  // so that they read on any background. Corners in frame pixels, right and
  // bottom exclusive.
  void PaintPlate(const tagRECT& rect, uint32_t packedColour);

  // The framework's modal error dialog with this text; returns once the user
  // has answered it. False when the plug-in offers no dialog.
  bool ShowErrorDialog(const std::string& text);

  // What the viewer's overlay calls reach.
  DRIVER3D* driver() const;
  TSCENE3D* scene() const;
  w5_VIEWPORT* viewport() const;
  w5_CONTEXT* context() const;

  FrameTimings& timings();

  // The plug-in's file and the version its entry function gives.
  std::string PluginPath() const;
  std::string PluginVersion() const;

  // Messages of the loader and importer go here: warnings (dropped faces, repaired
  // normals, textures that cannot be read) always, details (what was loaded) when
  // asked for. By default they are dropped.
  void SetMessageSink(std::function<void(const std::string&)> sink, bool details = true);

 // What the renderer holds; its definition is private to the host's files, whose
  // steps of a frame take it whole.
  struct State;

 private:
  explicit FrameRenderer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The picture written by the host's one PNG writer (picture.h), a failure
// reported as kFailure.
// With alpha in the image, the PNG has an alpha channel, and a PNG with one is
// read with it.
bool WritePng(const std::string& path, const Image& image, FrameError* error);
bool ReadPng(const std::string& path, Image* image, FrameError* error);

// How two pictures differ: pixels whose largest channel difference exceeds the
// threshold (0..255). A difference picture shows those pixels in red over a
// darkened copy of the reference.
struct ImageDifference {
  bool sameSize = false;
  uint64_t differing = 0;
  int largest = 0;  // the largest channel difference found
};
ImageDifference CompareImages(const Image& picture, const Image& reference, int threshold,
                              Image* difference);

// "name_0003.png" from "name.png", frame 3 of 120: four digits, more when the
// count needs them.
std::string NumberedPath(const std::string& path, int frame, int frameCount);

}  // namespace w5host

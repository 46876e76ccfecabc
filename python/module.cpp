// The drvsoft Python module's native part: the frame API as NumPy arrays.
//
// A Renderer keeps the models last loaded, so that many views of one model cost
// one load; the Renderers of a process share one plug-in and driver. It loads
// and draws in the order drvsoft-render does (modes, models, size, camera,
// frame), which is what makes its pictures the same bytes as that program's.
// The plug-in has one active raster state per process, so frames are drawn one
// at a time, with the interpreter's lock released meanwhile.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "contract/codes.h"
#include "frame.h"
#include "options.h"

namespace py = pybind11;
using namespace w5host;

namespace {

// The most threads a frame is drawn on, as the tools take them.
using drvsoft::tool::kMaxThreads;

std::mutex& FrameLock() {
  static std::mutex lock;
  return lock;
}

// drvsoft.Error, with the exit status drvsoft-render would give for it.
PyObject* g_error = nullptr;

[[noreturn]] void Raise(const FrameError& error) {
  py::object e = py::reinterpret_borrow<py::object>(g_error)(error.message, static_cast<int>(error.status));
  PyErr_SetObject(g_error, e.ptr());
  throw py::error_already_set();
}

Rgb ColorOf(const py::handle& value, const char* name) {
  auto v = value.cast<std::vector<double>>();
  if (v.size() != 3 || std::any_of(v.begin(), v.end(), [](double c) { return !(c >= 0 && c <= 1); }))
    throw py::value_error(std::string(name) + ": expected three numbers R,G,B from 0 to 1");
  return Rgb{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

Vec3 PointOf(const py::handle& value, const char* name) {
  auto v = value.cast<std::vector<double>>();
  if (v.size() != 3 || std::any_of(v.begin(), v.end(), [](double c) { return !std::isfinite(c); }))
    throw py::value_error(std::string(name) + ": expected three finite numbers X,Y,Z");
  return Vec3{v[0], v[1], v[2]};
}

// camera=: a dict with the keys of drvsoft-render's camera options (position,
// focal_point, view_up, view_angle, azimuth, elevation, up); absent keys keep the
// fitted camera's values.
CameraOptions CameraOf(const py::object& camera) {
  CameraOptions c;
  if (camera.is_none()) return c;
  py::dict d = camera.cast<py::dict>();
  for (auto [key, value] : d) {
    std::string k = key.cast<std::string>();
    if (k == "position") {
      c.position = PointOf(value, "position");
    } else if (k == "focal_point") {
      c.focalPoint = PointOf(value, "focal_point");
    } else if (k == "view_up") {
      c.viewUp = PointOf(value, "view_up");
    } else if (k == "view_angle") {
      c.viewAngle = value.cast<double>();
    } else if (k == "azimuth") {
      c.azimuth = value.cast<double>();
    } else if (k == "elevation") {
      c.elevation = value.cast<double>();
    } else if (k == "index") {
      c.fileCamera = value.cast<int>();
      if (c.fileCamera < -1) throw py::value_error("index: -1 for the fitted camera, or a camera of the file");
    } else if (k == "up") {
      if (!ParseUpAxis(value.cast<std::string>(), &c.up))
        throw py::value_error("up: expected -X, +X, -Y, +Y, -Z or +Z");
    } else {
      throw py::value_error("camera: no option '" + k + "'");
    }
  }
  return c;
}

// backface_type: "visible" (faces seen from behind are drawn) or "hidden".
bool BackfacesHidden(const py::handle& value) {
  const std::string type = value.cast<std::string>();
  if (type != "visible" && type != "hidden")
    throw py::value_error("backface_type takes 'visible' or 'hidden'");
  return type == "hidden";
}

// The drawing options, by drvsoft-render's names with '_' for '-', and the
// threads a frame is drawn on (one unless asked: Dask's workers are processes
// drawing side by side already).
// An animated file's pose: animation_index and animation_time (seconds); the
// file as it places itself without either, and at the start of the animation
// with the index alone.
struct Pose {
  bool posed = false;
  int index = 0;
  double seconds = 0;
  bool operator==(const Pose&) const = default;
};

RenderModes ModesOf(const py::kwargs& options, int* threads, Pose* pose) {
  RenderModes m;
  *threads = 1;
  *pose = Pose{};
  for (auto item : options) {
    const std::string k = item.first.cast<std::string>();
    const py::handle value = item.second;
    auto flag = [value] { return value.cast<bool>(); };
    if (k == "threads") {
      *threads = value.cast<int>();
      if (*threads < 1 || *threads > kMaxThreads)
        throw py::value_error("threads takes 1 to " + std::to_string(kMaxThreads));
      continue;
    }
    if (k == "animation_index" || k == "animation_time") {
      pose->posed = true;
      if (k == "animation_index") pose->index = value.cast<int>();
      else pose->seconds = value.cast<double>();
      if (pose->index < 0 || !std::isfinite(pose->seconds))
        throw py::value_error(k + ": expected an animation of the file and a finite time");
      continue;
    }
    if (k == "bg_color") m.background = ColorOf(value, "bg_color");
    else if (k == "bg_color2") m.background2 = ColorOf(value, "bg_color2");
    else if (k == "color") m.color = value.is_none() ? std::nullopt : std::optional<Rgb>(ColorOf(value, "color"));
    else if (k == "opacity") m.opacity = value.cast<float>();
    else if (k == "edges") m.edges = flag();
    else if (k == "wireframe") m.wireframe = flag();
    else if (k == "points") m.points = flag();
    else if (k == "textures") m.textures = flag();
    else if (k == "geometry_only") m.geometryOnly = flag();
    else if (k == "fog") m.fog = flag();
    else if (k == "backface_type") m.hideBackfaces = BackfacesHidden(value);
    else if (k == "two_sided") m.twoSided = flag();
    else if (k == "flat") m.flat = flag();
    else if (k == "grid") m.grid = flag();
    else if (k == "axis") m.axes = flag();
    else if (k == "line_width") m.lineWidth = value.cast<float>();
    else if (k == "point_size") m.pointSize = value.cast<float>();
    else if (k == "ssaa") m.ssaa = value.cast<int>();
    else if (k == "fxaa") m.fxaa = flag();
    else if (k == "filename") m.showFilename = flag();
    else if (k == "metadata") m.showMetadata = flag();
    else if (k == "point_sprites") m.points = m.points || flag();
    else if (k == "no_background") m.transparent = flag();
    else throw py::value_error("no option '" + k + "'");
  }
  if (!(m.opacity >= 0 && m.opacity <= 1)) throw py::value_error("opacity must lie between 0 and 1");
  if (!(m.lineWidth > 0 && m.lineWidth <= 64)) throw py::value_error("line_width must lie above 0 and at most 64");
  if (!(m.pointSize > 0 && m.pointSize <= 64)) throw py::value_error("point_size must lie above 0 and at most 64");
  if (m.ssaa != 1 && m.ssaa != 2) throw py::value_error("ssaa takes 1 or 2");
  if (m.wireframe && (m.points || m.edges))
    throw py::value_error("wireframe excludes points and edges");
  return m;
}

std::vector<std::string> PathsOf(const py::object& models) {
  auto fspath = py::module_::import("os").attr("fspath");
  if (py::isinstance<py::str>(models) || py::hasattr(models, "__fspath__"))
    return {fspath(models).cast<std::string>()};
  std::vector<std::string> paths;
  for (auto m : models) paths.push_back(fspath(m).cast<std::string>());
  if (paths.empty()) throw py::value_error("no model given");
  return paths;
}

// The plug-in keeps one service object and one active raster state per process,
// so every Renderer of a process shares one frame renderer; it holds the models
// of the Renderer that drew last, and another Renderer's frame loads its own.
struct Shared {
  std::unique_ptr<FrameRenderer> frame;
  std::string plugin;
  const void* owner = nullptr;   // whose models are loaded
  std::vector<std::string>* messages = nullptr;
};
std::weak_ptr<Shared> g_shared;  // under FrameLock
int g_loads = 0;                 // plug-ins loaded by this process, under FrameLock

class Renderer {
 public:
  explicit Renderer(const std::string& plugin) {
    FrameError error;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> one(FrameLock());
      shared_ = g_shared.lock();
      if (shared_ && shared_->plugin != plugin) {
        error = {FrameStatus::kFailure, plugin + ": this process has loaded the plug-in " +
                                            shared_->plugin + " already"};
        shared_.reset();
      } else if (!shared_) {
        auto s = std::make_shared<Shared>();
        s->plugin = plugin;
        s->frame = FrameRenderer::Create(&error, plugin);
        ++g_loads;
        if (s->frame) {
          Shared* raw = s.get();
          s->frame->SetMessageSink([raw](const std::string& m) {
            if (raw->messages) raw->messages->push_back(m);
          }, false);
          g_shared = shared_ = s;
        }
      }
    }
    if (!shared_) Raise(error);
  }

  ~Renderer() {
    std::lock_guard<std::mutex> one(FrameLock());
    if (shared_->owner == this) shared_->owner = nullptr;
    // The last Renderer of the process unloads the plug-in.
    shared_.reset();
  }

  // Loads the models (one path or several) in place of those loaded before.
  void Load(const py::object& models) {
    std::vector<std::string> paths = PathsOf(models);
    FrameError error;
    bool ok;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> one(FrameLock());
      paths_ = std::move(paths);
      shared_->frame->SetModes(modes_);
      ok = LoadAll(&error);
    }
    if (!ok) Raise(error);
  }

  // One frame of the loaded models: an H x W x 3 array of uint8, or with
  // depth=True that and an H x W array of int32 depth cells.
  py::object Render(int width, int height, const py::object& camera, bool depth,
                    const py::kwargs& options) {
    if (paths_.empty()) throw py::value_error("no model loaded");
    int threads;
    Pose pose;
    RenderModes modes = ModesOf(options, &threads, &pose);
    CameraOptions view = CameraOf(camera);
    Image image;
    std::vector<int32_t> cells;
    FrameError error;
    bool ok;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> one(FrameLock());
      FrameRenderer& frame = *shared_->frame;
      // The colour and the plain material are given to models as they load.
      bool reload = shared_->owner != this || modes_.geometryOnly != modes.geometryOnly ||
                    modes_.color != modes.color || !(pose_ == pose);
      modes_ = modes;
      pose_ = pose;
      frame.SetAnimation(pose.posed, pose.index, pose.seconds);
      frame.SetModes(modes);
      frame.SetThreads(threads);
      ok = (!reload || LoadAll(&error)) && frame.SetSize(width, height, &error) &&
           frame.SetCamera(view, &error) && Frame(&image, depth ? &cells : nullptr, &error);
    }
    if (!ok) Raise(error);
    // With no_background, red, green, blue and alpha.
    const int channels = image.alpha.empty() ? 3 : 4;
    py::array_t<uint8_t> rgb({image.height, image.width, channels});
    uint8_t* out = rgb.mutable_data();
    const size_t n = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(out + i * channels, &image.rgb[i * 3], 3);
      if (channels == 4) out[i * 4 + 3] = image.alpha[i];
    }
    if (!depth) return rgb;
    py::array_t<int32_t> z({image.height, image.width});
    std::memcpy(z.mutable_data(), cells.data(), cells.size() * sizeof(int32_t));
    return py::make_tuple(rgb, z);
  }

  std::vector<std::string> models() const { return paths_; }
  std::vector<std::string> messages() const { return messages_; }
  std::string plugin() const { return shared_->plugin; }

 private:
  // Under FrameLock.
  bool LoadAll(FrameError* error) {
    FrameRenderer& frame = *shared_->frame;
    messages_.clear();
    shared_->messages = &messages_;
    shared_->owner = this;
    frame.ClearModels();
    frame.SetAnimation(pose_.posed, pose_.index, pose_.seconds);
    bool ok = true;
    for (const std::string& p : paths_)
      if (!(ok = frame.LoadModel(p, error))) break;
    shared_->messages = nullptr;
    if (!ok) {
      paths_.clear();
      frame.ClearModels();
    }
    return ok;
  }

  // Render and Capture as RenderImage does, with the depth cells read in
  // between, while the driver still holds the frame. A supersampled frame's
  // depth keeps the nearest of each 2 x 2 block.
  bool Frame(Image* image, std::vector<int32_t>* cells, FrameError* error) {
    FrameRenderer& frame = *shared_->frame;
    if (!cells) return frame.RenderImage(image, error);
    if (!frame.Render(error)) return false;
    bool ok = frame.Capture(image, error);
    if (ok) {
      DRIVER3D* d = frame.driver();
      const auto* bits = reinterpret_cast<const uint8_t*>(d->GetDriverData(kDriverDataDepthBits, 0));
      const auto pitch = static_cast<size_t>(d->GetDriverData(kDriverDataDepthPitch, 0));
      const int scale = frame.modes().ssaa;
      cells->assign(static_cast<size_t>(image->width) * image->height, 0);
      for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
          int32_t nearest = INT32_MAX;
          for (int j = 0; j < scale; ++j)
            for (int i = 0; i < scale; ++i) {
              int32_t z;
              std::memcpy(&z, bits + (static_cast<size_t>(y) * scale + j) * pitch +
                                  (static_cast<size_t>(x) * scale + i) * 4, sizeof z);
              nearest = std::min(nearest, z);
            }
          (*cells)[static_cast<size_t>(y) * image->width + x] = nearest;
        }
    }
    frame.EndFrame();
    return ok;
  }

  std::shared_ptr<Shared> shared_;
  RenderModes modes_;
  Pose pose_;
  std::vector<std::string> paths_;
  std::vector<std::string> messages_;
};

}  // namespace

PYBIND11_MODULE(_drvsoft, m) {
  m.doc() = "The drvSOFT software renderer: model files to NumPy arrays, without a display.";
  py::object base = py::module_::import("builtins").attr("RuntimeError");
  g_error = PyErr_NewExceptionWithDoc(
      "drvsoft.Error",
      "A model, the plug-in or a frame failed; args are (message, status), the status "
      "that drvsoft-render exits with for the same fault (2 arguments, 3 input, 4 plug-in).",
      base.ptr(), nullptr);
  m.attr("Error") = py::handle(g_error);
  m.attr("DEPTH_CLEARED") = INT32_MAX;

  py::class_<Renderer>(m, "Renderer",
                       "One plug-in and the models last loaded, to draw many views of them.")
      .def(py::init<const std::string&>(), py::arg("plugin"))
      .def("load", &Renderer::Load, py::arg("models"),
           "Loads one model file, or several into one scene, in place of those loaded before.")
      .def("render", &Renderer::Render, py::arg("width"), py::arg("height"), py::kw_only(),
           py::arg("camera") = py::none(), py::arg("depth") = false,
           "A frame of the loaded models as an array of height x width x 3 uint8 (with "
           "depth=True also height x width int32 depth cells, smaller nearer, DEPTH_CLEARED "
           "where nothing was drawn). camera: a dict of position, focal_point, view_up, "
           "view_angle, azimuth, elevation, up. Options as drvsoft-render's: bg_color, "
           "bg_color2, color, opacity, edges, wireframe, points, textures, geometry_only, "
           "fog, backface_type ('visible' or 'hidden'), two_sided, flat, grid, axis, "
           "line_width, point_size, ssaa; threads, those the frame is drawn on (default 1), "
           "which give the same bytes for every count.")
      .def_property_readonly("models", &Renderer::models)
      .def_property_readonly("messages", &Renderer::messages,
                             "What the last load dropped, repaired or drew without.")
      .def_property_readonly("plugin", &Renderer::plugin, "The plug-in's path.");
  m.def(
      "plugin_loads",
      [] {
        std::lock_guard<std::mutex> one(FrameLock());
        return g_loads;
      },
      "How many times this process has loaded the plug-in.");
  m.def("readers", &FrameRenderer::Readers, "The file extensions models are read from.");
  m.def(
      "write_png",
      [](const std::string& path, const py::array_t<uint8_t, py::array::c_style>& rgb) {
        if (rgb.ndim() != 3 || rgb.shape(2) != 3 || rgb.shape(0) < 1 || rgb.shape(1) < 1)
          throw py::value_error("write_png takes an array of height x width x 3 uint8");
        Image image;
        image.height = static_cast<int>(rgb.shape(0));
        image.width = static_cast<int>(rgb.shape(1));
        image.rgb.assign(rgb.data(), rgb.data() + rgb.size());
        FrameError error;
        bool ok;
        {
          py::gil_scoped_release unlocked;
          ok = WritePng(path, image, &error);
        }
        if (!ok) Raise(error);
      },
      py::arg("path"), py::arg("picture"),
      "Writes the picture as drvsoft-render does: the same bytes for the same pixels, "
      "through a temporary file renamed into place.");
}

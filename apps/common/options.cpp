/*
 * Holds one table of options, kShared, and derives from it the command-line parsing, the checks on
 * values, the help and the defaults shown there. SharedArguments registers a program's share of
 * the table with a CLI11 app, ParseCommandLine fills its entries, and Apply then carries them into
 * a SceneSettings. Values pass as text through ParseValue into an OptionValue, which the option's
 * store function writes to the settings; its show function turns a setting back into text. The
 * order is construct, parse, apply, because Apply reads what CLI11 has left in the entries.
 */
#include "options.h"

#include "config.h"
#include "frame.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "model.h"

namespace drvsoft::tool {

// These defaults exist twice, as named constants and as initial values in the structures that use
// them. When one is changed without the other, the build stops here.
static_assert(RenderModes{}.lineWidth == kDefaultLineWidth);
static_assert(RenderModes{}.pointSize == kDefaultPointSize);
static_assert(CameraOptions{}.viewAngle == kDefaultViewAngle);
static_assert(w5host::kDefaultMemoryLimit == kDefaultMemoryLimit);

namespace {

// Six significant digits, so that the float 0.2 reads 0.2 and not 0.200000003.
std::string Number(double v) {
  // The default stream format turns to exponents from seven digits before the point, so 1000000 is
  // written 1e+06. ParseNumbers reads that form back.
  std::ostringstream s;
  s.precision(6);
  s << v;
  return s.str();
}

// Commas without blanks, the form ParseNumbers accepts, so a default shown in the help can be
// typed back as it stands.
std::string List(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) out += (out.empty() ? "" : ",") + Number(v);
  return out;
}

// An unset value gives "", which DefaultText takes as the sign to show the option's unsetDefault
// words instead.
std::string ShowPoint(const std::optional<Vec3>& v) {
  return v ? List({(*v)[0], (*v)[1], (*v)[2]}) : std::string();
}

std::string ShowColor(const std::optional<Rgb>& c) {
  return c ? List({(*c)[0], (*c)[1], (*c)[2]}) : std::string();
}

std::string ShowAxis(UpAxis axis) {
  switch (axis) {
    case UpAxis::kPlusX: return "+X";
    case UpAxis::kMinusX: return "-X";
    case UpAxis::kPlusY: return "+Y";
    case UpAxis::kMinusY: return "-Y";
    case UpAxis::kPlusZ: return "+Z";
    case UpAxis::kMinusZ: return "-Z";
  }
  return "";
}

// Reads three components without a check of its own. It relies on ParseValue, which lets a point
// or a colour through only with exactly three numbers.
Vec3 AsPoint(const OptionValue& v) { return Vec3{v.numbers[0], v.numbers[1], v.numbers[2]}; }
Rgb AsColor(const OptionValue& v) {
  return Rgb{static_cast<float>(v.numbers[0]), static_cast<float>(v.numbers[1]),
             static_cast<float>(v.numbers[2])};
}
// Off is the empty text and not "off", in line with the table's rule that a flag shows no default.
std::string Flag(bool on) { return on ? "on" : ""; }

// The table. Flags show "" for their default (off); a number's limits apply to
// each of its components.
const OptionSpec kShared[] = {
    {"resolution", 0, ValueType::kSize, "Scene", "W,H", Range::kAny, 0, 0,
     "width and height in pixels", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) {
       // The casts lose no fraction, since ParseValue refuses a size that is not made of whole
       // numbers.
       s->width = static_cast<int>(v.numbers[0]);
       s->height = static_cast<int>(v.numbers[1]);
     },
     [](const SceneSettings& s) { return std::to_string(s.width) + "," + std::to_string(s.height); }},
    {"bg-color", 0, ValueType::kColor, "Scene", "R,G,B", Range::kClosed, 0, 1,
     "background colour", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.background = AsColor(v); },
     [](const SceneSettings& s) { return ShowColor(s.modes.background); }},
    {"bg-color2", 0, ValueType::kColor, "Scene", "R,G,B", Range::kClosed, 0, 1,
     "bottom colour of a vertical gradient", "none", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.background2 = AsColor(v); },
     [](const SceneSettings& s) { return ShowColor(s.modes.background2); }},
    {"color", 0, ValueType::kColor, "Scene", "R,G,B", Range::kClosed, 0, 1,
     "surface colour in place of the file's", "the file's colours", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.color = AsColor(v); },
     [](const SceneSettings& s) { return ShowColor(s.modes.color); }},
    {"opacity", 0, ValueType::kNumber, "Scene", "A", Range::kClosed, 0, 1,
     "surface opacity", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.opacity = static_cast<float>(v.numbers[0]); },
     [](const SceneSettings& s) { return Number(s.modes.opacity); }},
    {"edges", 'e', ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "mesh edges over the surfaces", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.edges = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.edges); }},
    {"wireframe", 0, ValueType::kFlag, "Scene", "", Range::kAny, 0, 0, "edges only", "", kBoth,
     "points,point-sprites,edges",
     [](const OptionValue& v, SceneSettings* s) { s->modes.wireframe = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.wireframe); }},
    {"points", 0, ValueType::kFlag, "Scene", "", Range::kAny, 0, 0, "vertices only", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.points = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.points); }},
    {"line-width", 0, ValueType::kNumber, "Scene", "PIXELS", Range::kAboveMin, 0, kMaxLineWidth,
     "width of edges and lines", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.lineWidth = static_cast<float>(v.numbers[0]); },
     [](const SceneSettings& s) { return Number(s.modes.lineWidth); }},
    {"point-size", 0, ValueType::kNumber, "Scene", "PIXELS", Range::kAboveMin, 0, kMaxPointSize,
     "side of the square each point covers, in whole pixels", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.pointSize = static_cast<float>(v.numbers[0]); },
     [](const SceneSettings& s) { return Number(s.modes.pointSize); }},
    {"geometry-only", 0, ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "ignore the file's materials, textures and cameras", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.geometryOnly = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.geometryOnly); }},
    {"no-textures", 0, ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "materials without their textures", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->noTextures = v.flag; },
     [](const SceneSettings& s) { return Flag(s.noTextures); }},
    {"fog", 0, ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "depth fog towards the background colour", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.fog = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.fog); }},
    {"backface-type", 0, ValueType::kChoice, "Scene", "visible|hidden", Range::kAny, 0, 0,
     "faces seen from behind: drawn, or culled unless the file makes them two-sided", "", kBoth,
     "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.hideBackfaces = v.text == "hidden"; },
     [](const SceneSettings& s) { return std::string(s.modes.hideBackfaces ? "hidden" : "visible"); }},
    {"two-sided", 0, ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "faces seen from behind drawn, whatever --backface-type says", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.twoSided = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.twoSided); }},
    {"flat", 0, ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "one colour per triangle in place of colours per corner", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.flat = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.flat); }},
    {"grid", 'g', ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "a ground grid on the plane under the model", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.grid = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.grid); }},
    {"axis", 'x', ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "the X, Y and Z axes in red, green and blue", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.axes = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.axes); }},
    {"camera-position", 0, ValueType::kPoint, "Camera", "X,Y,Z", Range::kAny, 0, 0,
     "where the camera is", "fitted to the model", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->camera.position = AsPoint(v); },
     [](const SceneSettings& s) { return ShowPoint(s.camera.position); }},
    {"camera-focal-point", 0, ValueType::kPoint, "Camera", "X,Y,Z", Range::kAny, 0, 0,
     "where the camera looks", "the centre of the model", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->camera.focalPoint = AsPoint(v); },
     [](const SceneSettings& s) { return ShowPoint(s.camera.focalPoint); }},
    {"camera-view-up", 0, ValueType::kPoint, "Camera", "X,Y,Z", Range::kAny, 0, 0,
     "the picture's up direction", "the --up axis", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->camera.viewUp = AsPoint(v); },
     [](const SceneSettings& s) { return ShowPoint(s.camera.viewUp); }},
    {"camera-view-angle", 0, ValueType::kNumber, "Camera", "DEGREES", Range::kOpen, 0, 180,
     "vertical view angle", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->camera.viewAngle = v.numbers[0]; },
     [](const SceneSettings& s) { return Number(s.camera.viewAngle); }},
    {"camera-azimuth-angle", 0, ValueType::kNumber, "Camera", "DEGREES", Range::kAny, 0, 0,
     "turn about the view-up vector", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->camera.azimuth = v.numbers[0]; },
     [](const SceneSettings& s) { return Number(s.camera.azimuth); }},
    {"camera-elevation-angle", 0, ValueType::kNumber, "Camera", "DEGREES", Range::kAny, 0, 0,
     "turn about the view's right axis", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->camera.elevation = v.numbers[0]; },
     [](const SceneSettings& s) { return Number(s.camera.elevation); }},
    {"up", 0, ValueType::kAxis, "Camera", "AXIS", Range::kAny, 0, 0,
     "the model's up axis: -X, +X, -Y, +Y, -Z or +Z", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->camera.up = v.axis; },
     [](const SceneSettings& s) { return ShowAxis(s.camera.up); }},
    {"point-sprites", 'o', ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "every vertex drawn as a point of --point-size in place of the surfaces (as --points)", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.points = s->modes.points || v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.points); }},
    {"fxaa", 'a', ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "edges smoothed in the finished picture, at little cost", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.fxaa = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.fxaa); }},
    {"ssaa", 0, ValueType::kWhole, "Scene", "N", Range::kClosed, 1, 2,
     "2: drawn at twice the size and filtered down", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.ssaa = static_cast<int>(v.numbers[0]); },
     [](const SceneSettings& s) { return std::to_string(s.modes.ssaa); }},
    {"filename", 'n', ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "the model's file name written into the picture", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.showFilename = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.showFilename); }},
    {"metadata", 'm', ValueType::kFlag, "Scene", "", Range::kAny, 0, 0,
     "the model's points, faces, materials and bounds written into the picture", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.showMetadata = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.showMetadata); }},
    {"camera-index", 0, ValueType::kWhole, "Camera", "N", Range::kClosed, -1, kMaxIndex,
     "the N-th camera stored in the file; -1 the fitted camera", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->camera.fileCamera = static_cast<int>(v.numbers[0]); },
     [](const SceneSettings& s) { return std::to_string(s.camera.fileCamera); }},
    {"trackball", 'k', ValueType::kFlag, "Camera", "", Range::kAny, 0, 0,
     "orbit as a trackball, free to roll, in place of the turntable about the up axis", "", kView, "",
     [](const OptionValue& v, SceneSettings* s) { s->trackball = v.flag; },
     [](const SceneSettings& s) { return Flag(s.trackball); }},
    {"animation-index", 0, ValueType::kWhole, "Animation", "N", Range::kClosed, 0, kMaxIndex,
     "the animation of the file drawn; given alone, at its start", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) {
       // An index alone has to switch the animation on, and a set animationTime is what does so. A
       // time already stored, for instance from the configuration file, is kept. When both options
       // are on the command line, animation-time comes later in the table and so replaces the 0
       // put here.
       s->animationIndex = static_cast<int>(v.numbers[0]);
       if (!s->animationTime) s->animationTime = 0.0;
     },
     [](const SceneSettings& s) { return std::to_string(s.animationIndex); }},
    {"animation-time", 0, ValueType::kNumber, "Animation", "SECONDS", Range::kAny, 0, 0,
     "the moment of the animation drawn", "the file's pose without animation", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->animationTime = v.numbers[0]; },
     [](const SceneSettings& s) { return s.animationTime ? Number(*s.animationTime) : std::string(); }},
    {"output", 0, ValueType::kText, "Output", "FILE.png", Range::kAny, 0, 0,
     "the PNG to write; with several models or a turntable, a folder or a name the frames are "
     "numbered from", "none", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->output = v.text; },
     [](const SceneSettings& s) { return s.output; }},
    {"input", 0, ValueType::kTexts, "Output", "FILE", Range::kAny, 0, 0,
     "a model file, as the files given without an option", "none", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->inputs.push_back(v.text); },
     [](const SceneSettings&) { return std::string(); }},
    {"no-background", 0, ValueType::kFlag, "Output", "", Range::kAny, 0, 0,
     "the picture with alpha: transparent where nothing is drawn, partly where the background shows through", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->modes.transparent = v.flag; },
     [](const SceneSettings& s) { return Flag(s.modes.transparent); }},
    {"turntable", 0, ValueType::kWhole, "Output", "N", Range::kClosed, 1, kMaxTurntable,
     "N frames around the up axis", "one picture", kRender, "ref",
     [](const OptionValue& v, SceneSettings* s) { s->turntable = static_cast<int>(v.numbers[0]); },
     [](const SceneSettings& s) { return s.turntable > 0 ? std::to_string(s.turntable) : std::string(); }},
    {"jobs", 0, ValueType::kWhole, "Output", "N", Range::kClosed, 1, kMaxJobs,
     "files or frames rendered at once, in as many processes", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->jobs = static_cast<int>(v.numbers[0]); },
     [](const SceneSettings& s) { return std::to_string(s.jobs); }},
    {"ref", 0, ValueType::kText, "Testing", "FILE.png", Range::kAny, 0, 0,
     "compare with this PNG; exit status 1 when it differs", "none", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->reference = v.text; },
     [](const SceneSettings& s) { return s.reference; }},
    {"ref-threshold", 0, ValueType::kNumber, "Testing", "SHARE", Range::kClosed, 0, 1,
     "largest channel difference allowed, as a share of full scale", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->referenceThreshold = v.numbers[0]; },
     [](const SceneSettings& s) { return Number(s.referenceThreshold); }},
    {"help", 'h', ValueType::kFlag, "Program", "", Range::kAny, 0, 0, "this help", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->help = v.flag; },
     [](const SceneSettings& s) { return Flag(s.help); }},
    {"version", 0, ValueType::kFlag, "Program", "", Range::kAny, 0, 0,
     "the program's version and the plug-in's", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->version = v.flag; },
     [](const SceneSettings& s) { return Flag(s.version); }},
    {"readers-list", 0, ValueType::kFlag, "Program", "", Range::kAny, 0, 0,
     "the file extensions models are read from", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->readersList = v.flag; },
     [](const SceneSettings& s) { return Flag(s.readersList); }},
    {"config", 0, ValueType::kText, "Program", "FILE.json", Range::kAny, 0, 0,
     "options read from this JSON file: option names and values, for all files (\"global\" "
     "or at the top) or for the file names a key matches as a regular expression; the command "
     "line wins", "$XDG_CONFIG_HOME/drvsoft/config.json when present", kBoth, "dry-run",
     [](const OptionValue& v, SceneSettings* s) { s->config = v.text; },
     [](const SceneSettings& s) { return s.config; }},
    {"dry-run", 0, ValueType::kFlag, "Program", "", Range::kAny, 0, 0,
     "no configuration file is read", "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->dryRun = v.flag; },
     [](const SceneSettings& s) { return Flag(s.dryRun); }},
    {"no-render", 0, ValueType::kFlag, "Program", "", Range::kAny, 0, 0,
     "say what the first file holds (counts, bounds, materials, cameras, animations, the "
     "fitted camera) and draw nothing", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->noRender = v.flag; },
     [](const SceneSettings& s) { return Flag(s.noRender); }},
    {"verbose", 0, ValueType::kFlag, "Program", "", Range::kAny, 0, 0,
     "say what is loaded and how long it took", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->verbose = v.flag; },
     [](const SceneSettings& s) { return Flag(s.verbose); }},
    {"quiet", 0, ValueType::kFlag, "Program", "", Range::kAny, 0, 0, "errors only", "", kRender,
     "verbose,progress",
     [](const OptionValue& v, SceneSettings* s) { s->quiet = v.flag; },
     [](const SceneSettings& s) { return Flag(s.quiet); }},
    {"progress", 0, ValueType::kFlag, "Program", "", Range::kAny, 0, 0, "a progress bar", "",
     kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->progress = v.flag; },
     [](const SceneSettings& s) { return Flag(s.progress); }},
    {"timings", 0, ValueType::kFlag, "Program", "", Range::kAny, 0, 0,
     "load, preparation, raster and encoding times", "", kRender, "",
     [](const OptionValue& v, SceneSettings* s) { s->timings = v.flag; },
     [](const SceneSettings& s) { return Flag(s.timings); }},
    {"threads", 0, ValueType::kWhole, "Program", "N", Range::kClosed, 1, kMaxThreads,
     "threads a frame is drawn on, in bands, with the same bytes for every count", "every core",
     kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->threads = static_cast<int>(v.numbers[0]); },
     [](const SceneSettings& s) { return s.threads > 0 ? std::to_string(s.threads) : std::string(); }},
    {"plugin", 0, ValueType::kText, "Program", "PATH", Range::kAny, 0, 0, "the plug-in",
     "$DRVSOFT_PLUGIN or beside the program", kBoth | kThumbnail, "",
     [](const OptionValue& v, SceneSettings* s) { s->plugin = v.text; },
     [](const SceneSettings& s) { return s.plugin; }},
    {"memory-limit", 0, ValueType::kBytes, "Program", "SIZE", Range::kClosed, kMinMemoryLimit,
     kMaxMemoryLimit,
     "the most memory a model's mesh may take; a model that would need more is refused "
     "before it is built",
     "", kBoth, "",
     [](const OptionValue& v, SceneSettings* s) { s->memoryLimit = uint64_t(v.numbers[0]); },
     [](const SceneSettings& s) { return w5host::FormatBytes(s.memoryLimit); }},
};

// Each text begins with a blank, so that it can follow a noun directly: "a number" and " from 0 to
// 1" for opacity. Range::kAny adds nothing.
std::string RangeText(const OptionSpec& spec) {
  switch (spec.range) {
    case Range::kAny: return "";
    case Range::kClosed: return " from " + Number(spec.min) + " to " + Number(spec.max);
    case Range::kAboveMin: return " above " + Number(spec.min) + " and at most " + Number(spec.max);
    case Range::kOpen: return " between " + Number(spec.min) + " and " + Number(spec.max) + ", both left out";
  }
  return "";
}

// The ends differ by kind. A line width of 0 is refused under kAboveMin while its maximum is
// allowed; a view angle of 0 or 180 is refused under kOpen; an opacity of 0 or 1 passes under
// kClosed. RangeText words the same rules for messages, so the two switches have to change
// together.
bool InRange(const OptionSpec& spec, double v) {
  switch (spec.range) {
    case Range::kAny: return true;
    case Range::kClosed: return v >= spec.min && v <= spec.max;
    case Range::kAboveMin: return v > spec.min && v <= spec.max;
    case Range::kOpen: return v > spec.min && v < spec.max;
  }
  return false;
}

std::string LongName(const OptionSpec& spec) { return "--" + std::string(spec.name); }

}  // namespace

// A value that is neither kView nor kThumbnail, a combination of programs included, gets the
// renderer's name.
const char* ProgramName(Program program) {
  switch (program) {
    case kView: return "drvsoft-view";
    case kThumbnail: return "drvsoft-thumbnailer";
    default: return "drvsoft-render";
  }
}

// Only the frame size depends on the program; the other settings keep the initial values of
// SceneSettings. The help shows its defaults from this result, so a default changed here or there
// changes in the help as well.
SceneSettings DefaultSettings(Program program) {
  SceneSettings s;
  s.width = program == kView ? kViewWidth : kRenderWidth;
  s.height = program == kView ? kViewHeight : kRenderHeight;
  return s;
}

// The table is static and constant, so pointers to its rows stay good for the whole run.
// SharedArguments and ConfigValue hold such pointers.
std::span<const OptionSpec> SharedOptions() { return kShared; }

// A count the user gave is taken as it is, for each job and not divided among them. Otherwise the
// cores are shared out: 8 cores and 3 jobs give 2 threads each.
int ThreadCount(const SceneSettings& settings, int jobs) {
  if (settings.threads > 0) return settings.threads;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const int each = cores / std::max(jobs, 1);
  // The lower bound matters twice: more jobs than cores divide to 0, and hardware_concurrency
  // itself may return 0 when the count is unknown. Both end as one thread.
  return std::clamp(each, 1, kMaxThreads);
}

// Runs the option's show function over untouched settings, so the help can't drift from the values
// really used. The unsetDefault words stand in only when that gives "".
std::string DefaultText(const OptionSpec& spec, Program program) {
  if (spec.type == ValueType::kFlag) return "";
  std::string shown = spec.show(DefaultSettings(program));
  return shown.empty() ? std::string(spec.unsetDefault) : shown;
}

// The show function of "input" is always empty, so its help ends in "(default none)", taken from
// unsetDefault. An option with neither text, such as a flag, gets no bracket.
std::string HelpText(const OptionSpec& spec, Program program) {
  std::string text(spec.help);
  const std::string fallback = DefaultText(spec, program);
  if (!fallback.empty()) text += " (default " + fallback + ")";
  return text;
}

// Splits at commas and succeeds only with exactly n finite numbers. On failure the vector may hold
// the items read before the bad one, so callers use it only after true.
bool ParseNumbers(const std::string& text, size_t n, std::vector<double>* out) {
  out->clear();
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                     : comma - start);
    // An empty item comes from empty text, a doubled comma or a comma at the end: "1,2," fails
    // although two numbers were read. The test also has to come before item[0] is looked at.
    if (item.empty() || std::isspace(static_cast<unsigned char>(item[0]))) return false;
    // Decimal only: strtod would take "0x10" for sixteen.
    if (item.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but doesn't clear it on success, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    double value = std::strtod(item.c_str(), &end);
    // The character test above lets through text such as "1-2" or "1e"; strtod stops partway in
    // these, and *end then is not the terminator. ERANGE refuses numbers too large for a double,
    // such as 1e999.
    if (end == item.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
      return false;
    out->push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Items are not counted while reading, so too few and too many both show here.
  return out->size() == n;
}

// Checks the text against the option's type and range and fills the one part of the value that the
// type uses: text, axis or numbers. On failure the error is one line naming the option, what it
// expects and what it got. Apply uses it for the command line and the configuration file, and
// ReadConfig to check a file's values first, so one rule holds for both sources.
bool ParseValue(const OptionSpec& spec, const std::string& text, OptionValue* value,
                std::string* error) {
  const std::string name = LongName(spec);
  // Collects the numbers of the numeric types. They reach the value only after the switch, so a
  // refused text leaves its numbers as they were.
  std::vector<double> v;
  auto fail = [&](const std::string& expected) {
    *error = name + ": expected " + expected + ", got '" + text + "'";
    // Returning false from here lets each case report and leave in a single statement.
    return false;
  };
  switch (spec.type) {
    case ValueType::kFlag:
      // A flag has no text to read. Callers set value->flag themselves, before or after this call.
      return true;
    case ValueType::kText:
      value->text = text;
      return true;
    case ValueType::kAxis:
      if (!ParseUpAxis(text, &value->axis)) return fail("-X, +X, -Y, +Y, -Z or +Z");
      return true;
    case ValueType::kChoice: {
      // The value name serves twice, as the placeholder in the help and as the list of words
      // allowed. For "hidden" against "visible|hidden", the first pass compares "visible", drops
      // it with its bar, and the second matches what is left. The match is exact, case included.
      std::string_view words = spec.valueName;
      while (!words.empty()) {
        // The last word has no bar after it; find then returns npos, which the minimum turns into
        // the length of what remains.
        const size_t bar = std::min(words.find('|'), words.size());
        if (words.substr(0, bar) == text) {
          value->text = text;
          return true;
        }
        // Held to the length because bar + 1 would step past the end after the last word, and
        // remove_prefix must not be asked for more than there is.
        words.remove_prefix(std::min(bar + 1, words.size()));
      }
      std::string choices(spec.valueName);
      std::replace(choices.begin(), choices.end(), '|', ' ');
      return fail("one of: " + choices);
    }
    case ValueType::kNumber:
      // The order counts: v[0] exists only once ParseNumbers has succeeded, and the || stops
      // before InRange when it hasn't. The cases for sizes, whole numbers and colours lean on the
      // same order.
      if (!ParseNumbers(text, 1, &v) || !InRange(spec, v[0]))
        return fail(spec.range == Range::kAny ? "a finite number" : "a number" + RangeText(spec));
      break;
    case ValueType::kSize:
      // Whole refers to the value and not to how it is written: "800.0,600" and "8e2,600" pass,
      // "800.5,600" does not.
      if (!ParseNumbers(text, 2, &v) || v[0] != std::floor(v[0]) || v[1] != std::floor(v[1]))
        return fail("two whole numbers W,H");
      // Whole numbers too large for any frame are said to be so here; those in
      // range are held to the frame's own limits where the size is applied.
      if (std::fabs(v[0]) > kMaxResolutionNumber || std::fabs(v[1]) > kMaxResolutionNumber) {
        *error = name + ": '" + text + "' is larger than any frame (a side takes 1 to " +
                 std::to_string(w5host::kMaxFrameSide) + " pixels)";
        return false;
      }
      break;
    case ValueType::kPoint:
      if (!ParseNumbers(text, 3, &v)) return fail("three finite numbers X,Y,Z");
      break;
    // The unit is optional, and its case and blanks before it don't matter: "512M", "512 mib" and
    // "536870912" are the same size. The result is stored as a count of bytes in numbers[0].
    case ValueType::kBytes: {
      // A number, then a binary unit or none.
      static const struct {
        // Short and long names share one scale, so "k" means 1024 just as "kib" does. Names are in
        // lower case because the text is lowered before the comparison.
        const char* unit;
        double scale;
      } kUnits[] = {{"", 1},           {"b", 1},           {"k", 1024.0},      {"kib", 1024.0},
                    {"m", 1048576.0},  {"mib", 1048576.0}, {"g", 1073741824.0}, {"gib", 1073741824.0},
                    {"t", 1099511627776.0}, {"tib", 1099511627776.0}};
      // Built ahead of the checks, as each failure below gives this same message. Its limits come
      // from the option's own range, which is in bytes.
      const std::string want = "a size from " + w5host::FormatBytes(uint64_t(spec.min)) + " to " +
                               w5host::FormatBytes(uint64_t(spec.max)) + ", such as 512M or 8GiB";
      // The number part is digits and points only. A sign leaves it empty, so "-1G" fails, and an
      // exponent falls into the unit: "1e3" has the unknown unit "e3".
      std::size_t end = 0;
      while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
        ++end;
      std::string unit = text.substr(end);
      while (!unit.empty() && unit[0] == ' ') unit.erase(0, 1);
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a plain char can hold for bytes outside ASCII.
      for (char& c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (end == 0 || !ParseNumbers(text.substr(0, end), 1, &v)) return fail(want);
      // Scaling replaces v[0] inside the loop, so a unit must stand in kUnits once only; a second
      // row with the same name would multiply again. For "1.5GiB", v[0] goes from 1.5 to
      // 1610612736. Fractions of a byte are dropped.
      bool known = false;
      for (const auto& u : kUnits)
        if (unit == u.unit) v[0] = std::floor(v[0] * u.scale), known = true;
      // The range is tested after scaling, since min and max are bytes and not the number typed.
      if (!known || !InRange(spec, v[0])) return fail(want);
      break;
    }
    case ValueType::kWhole:
      // As with sizes, "2.0" counts as whole. For ssaa, with its range of 1 to 2, "1.5" fails the
      // floor test and "3" the range test.
      if (!ParseNumbers(text, 1, &v) || v[0] != std::floor(v[0]) || !InRange(spec, v[0]))
        return fail("a whole number" + RangeText(spec));
      break;
    case ValueType::kTexts:
      // One text per call. Apply stores repeated texts from the command line without coming here,
      // so this case serves values from a configuration file.
      value->text = text;
      return true;
    case ValueType::kColor:
      // The range applies to each component, so one bad channel refuses the colour: "0.2,0.2,1.5"
      // fails against 0 to 1.
      if (!ParseNumbers(text, 3, &v) ||
          !std::all_of(v.begin(), v.end(), [&](double c) { return InRange(spec, c); }))
        return fail("three numbers R,G,B" + RangeText(spec));
      break;
  }
  // Copies one, two or three numbers, depending on the type. Elements beyond these keep what they
  // held, so a store function may read only as many as its type provides.
  std::copy(v.begin(), v.end(), value->numbers);
  return true;
}

// Works in three passes: collect the program's entries, register them, then link those that
// exclude each other. CLI11 writes the parsed values straight into the entries, so this object has
// to stay in place and outlive the parse.
SharedArguments::SharedArguments(CLI::App& app, Program program) : program_(program) {
  // --help is an entry of the table like any other, so that help pages and
  // manual pages list it; a program that does not take it keeps CLI11's.
  if (FindOption("help")->programs & program) app.set_help_flag();
  for (const OptionSpec& spec : SharedOptions())
    if (spec.programs & program) entries_.push_back(Entry{&spec, {}, {}, false, nullptr});
  // Registered once the entries stand still, as CLI11 keeps their addresses.
  for (Entry& e : entries_) {
    // CLI11 takes the names as one string with commas, such as "-e,--edges".
    std::string names = LongName(*e.spec);
    if (e.spec->shortName != 0) names = std::string("-") + e.spec->shortName + "," + names;
    const std::string help = HelpText(*e.spec, program);
    if (e.spec->type == ValueType::kFlag) {
      // Flags are bound to a bool and the remaining single values to a string. Their text is left
      // unparsed here, so that ParseValue judges it later with the same messages as for a
      // configuration file.
      e.option = app.add_flag(names, e.flag, help);
    } else if (e.spec->type == ValueType::kTexts) {
      e.option = app.add_option(names, e.texts, help)->type_name(std::string(e.spec->valueName));
      // Each occurrence counts, so "--input a --input b" keeps both. The continue below skips the
      // TakeLast policy, which would cut the list to its last entry.
      e.option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->group(std::string(e.spec->group));
      continue;
    } else {
      e.option = app.add_option(names, e.text, help)->type_name(std::string(e.spec->valueName));
    }
    // Given twice, the last wins, so that a wrapper's defaults give way to the
    // arguments that follow them.
    e.option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->group(std::string(e.spec->group));
  }
  // Needs a pass of its own because an option may exclude one further down the table: "turntable"
  // names "ref", which is registered after it.
  for (Entry& e : entries_) {
    std::string_view rest = e.spec->excludes;
    while (!rest.empty()) {
      // The excludes text is a list with commas, walked as the choices are in ParseValue. A name
      // the app doesn't know, for instance because the program doesn't take that option, is
      // skipped. CLI11 makes an exclusion mutual, so naming it on one side is enough.
      const size_t comma = std::min(rest.find(','), rest.size());
      if (CLI::Option* other = app.get_option_no_throw("--" + std::string(rest.substr(0, comma))))
        e.option->excludes(other);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
}

// Tells whether the option was on the command line. Values from a configuration file don't count,
// and a name this program has no entry for gives false. The result means something only after the
// parse.
bool SharedArguments::Given(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.spec->name == name) return e.option->count() > 0;
  return false;
}

// Later stores overwrite earlier ones, and precedence rests on that alone: defaults already in the
// settings, then the configuration file, then the command line. When it returns false, the values
// stored before the failure remain in the settings, so the caller should not go on with them.
bool SharedArguments::Apply(SceneSettings* settings, std::string* error,
                            const std::vector<std::string>& files) const {
  // The configuration file first, so that the command line overrides it.
  std::string config;
  // Read from the entry and not from settings->config, which is not filled from the command line
  // until the last loop.
  for (const Entry& e : entries_)
    if (e.spec->name == "config" && e.option->count() > 0) config = e.text;
  // The default file is optional: DefaultConfigPath returns "" when it is absent, and nothing is
  // read. A path given with --config gets no such test, so a missing file there is an error from
  // ReadConfig.
  if (config.empty() && !Given("dry-run")) config = DefaultConfigPath(/*existing=*/true);
  if (!config.empty()) {
    // The sections are matched against every model file, however it was given.
    std::vector<std::string> models = files;
    // Files named through --input sit in their entry and not in the caller's list, so they are
    // added for the patterns to be tried on.
    for (const Entry& e : entries_)
      if (e.spec->type == ValueType::kTexts) models.insert(models.end(), e.texts.begin(), e.texts.end());
    std::vector<ConfigValue> values;
    if (!ReadConfig(config, models, program_, &values, error)) return false;
    // The order from ReadConfig is kept, so a matching section replaces what the top level or
    // "global" set for the same option.
    for (const ConfigValue& v : values) {
      // ReadConfig has checked each value already.
      OptionValue value;
      // Set by hand, because ParseValue leaves the flag of a flag option alone.
      value.flag = v.flag;
      ParseValue(*v.spec, v.text, &value, error);
      v.spec->store(value, settings);
    }
  }
  // Goes through the entries in the order of the table and not of the command line. This matters
  // where two options write one setting, as with animation-index and animation-time.
  for (const Entry& e : entries_) {
    // An option not given is passed over; storing its empty text or false flag would wipe out the
    // default or the value from the configuration file.
    if (e.option->count() == 0) continue;
    if (e.spec->type == ValueType::kTexts) {
      // The store function of "input" appends, so these files join those a configuration file gave
      // instead of replacing them.
      for (const std::string& text : e.texts) {
        OptionValue value;
        value.text = text;
        e.spec->store(value, settings);
      }
      continue;
    }
    OptionValue value;
    value.flag = e.flag;
    // For a flag this succeeds at once; for the others it is the first look at the text, since
    // CLI11 took it as a plain string.
    if (!ParseValue(*e.spec, e.text, &value, error)) return false;
    e.spec->store(value, settings);
  }
  return true;
}

// Joins values that begin with a dash to their option before CLI11 sees them: "--up -Z" becomes
// "--up=-Z". Errors in the arguments leave as the exceptions CLI11 throws from parse, and the
// caller has to catch them.
void ParseCommandLine(CLI::App& app, int argc, char** argv) {
  std::vector<std::string> args;
  // Turns false at "--". What follows is positional, so nothing there is joined, even if it looks
  // like an option.
  bool options = true;
  // Begins at 1 because the vector form of parse expects the arguments without the program's name.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") options = false;
    // CLI11 would take "-Z" or "-1,0,0" for an option of its own; glued to the
    // option before it, it is that option's value.
    if (options && i + 1 < argc && argv[i + 1][0] == '-' && argv[i + 1][1] != '-' &&
        argv[i + 1][1] != '\0' && a.rfind("--", 0) == 0) {
      // Only options that take a value are joined: in "--edges -x" the first is a flag, so "-x"
      // stays an option. Long names are enough for this, as the table gives short names to flags
      // alone. An argument that already has "=" matches no name and is left as it is.
      const bool takesValue = std::any_of(kShared, std::end(kShared), [&](const OptionSpec& s) {
        return s.type != ValueType::kFlag && a == LongName(s);
      });
      if (takesValue) {
        // The increment consumes the value, so the loop doesn't add it a second time.
        args.push_back(a + "=" + argv[++i]);
        continue;
      }
    }
    args.push_back(a);
  }
  // CLI11 parses a vector of arguments from the back.
  std::reverse(args.begin(), args.end());
  app.parse(args);
}

// The usage line names the program itself, so the usage text holds just the arguments after the
// name.
void WriteHelp(std::ostream& out, Program program, std::string_view usage,
               std::string_view description) {
  out << "Usage: " << ProgramName(program) << " " << usage << "\n\n" << description << "\n\n";
  WriteOptionReference(out, program);
}

// Looks for the exact long name without dashes and returns null when there is none. It doesn't
// check which programs take the option; callers test the programs mask, as ReadConfig does. The
// constructor of SharedArguments uses the result for "help" without a null test, so that row has
// to stay in the table.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& spec : SharedOptions())
    if (spec.name == name) return &spec;
  return nullptr;
}

// Lists groups in the order in which they first appear among the program's options. The rows of a
// group need not stand together in the table: "point-sprites" comes after the camera options but
// is printed under Scene.
void WriteOptionReference(std::ostream& out, Program program) {
  std::vector<std::string_view> groups;
  for (const OptionSpec& spec : SharedOptions())
    if ((spec.programs & program) && std::find(groups.begin(), groups.end(), spec.group) == groups.end())
      groups.push_back(spec.group);
  for (std::string_view group : groups) {
    out << group << "\n";
    // Goes through the whole table once for each group, which keeps the table's order within the
    // group.
    for (const OptionSpec& spec : SharedOptions()) {
      if (!(spec.programs & program) || spec.group != group) continue;
      out << "  ";
      if (spec.shortName != 0) out << "-" << spec.shortName << ", ";
      out << LongName(spec);
      // Flags have an empty value name, so their line ends after the long name: "  -e, --edges".
      if (!spec.valueName.empty()) out << " " << spec.valueName;
      out << "\n      " << HelpText(spec, program) << "\n";
    }
  }
}

// The plug-in's version is known only once it is loaded, so a renderer is created just to ask for
// it. The program's own version is printed first and appears even when that fails.
int PrintVersion(const char* program, const std::string& plugin) {
  std::printf("%s %s\n", program, DRVSOFT_VERSION);
  w5host::FrameError error;
  auto renderer = w5host::FrameRenderer::Create(&error, plugin);
  if (!renderer) {
    std::printf("plug-in: none (%s)\n", error.message.c_str());
    // The return value serves as an exit status: the error's own status when no renderer could be
    // created, 0 otherwise.
    return static_cast<int>(error.status);
  }
  std::printf("plug-in: %s, version %s\n", renderer->PluginPath().c_str(),
              renderer->PluginVersion().c_str());
  return 0;
}

}  // namespace drvsoft::tool

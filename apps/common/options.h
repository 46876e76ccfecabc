// The scene and camera options both tools take, declared once as a table of
// data: each entry's name, value type, default, limits, help text, group and
// the programs that take it. The tools register the entries with CLI11 from the
// table; help pages and manual pages are written by walking the same table, so
// that what is documented and what is accepted cannot drift apart.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame.h"

namespace drvsoft::tool {

// The frame API's records the options fill in.
using w5host::CameraOptions;
using w5host::RenderModes;
using w5host::Rgb;
using w5host::UpAxis;
using w5host::Vec3;

// The programs an option belongs to, as a set of bits.
enum Program : unsigned {
  kRender = 1u << 0,  // drvsoft-render
  kView = 1u << 1,    // drvsoft-view
  kBoth = kRender | kView,
  kThumbnail = 1u << 2,  // drvsoft-thumbnailer
};

const char* ProgramName(Program program);

// Defaults and limits, in one place. The frame API's own defaults are the
// tools' defaults; the static_asserts in options.cpp keep the two in step.
inline constexpr int kRenderWidth = 1000, kRenderHeight = 600;
inline constexpr int kViewWidth = 800, kViewHeight = 600;
inline constexpr double kDefaultViewAngle = 30;  // degrees
inline constexpr double kDefaultLineWidth = 1;   // pixels
inline constexpr double kDefaultPointSize = 10;  // pixels, as f3d draws points
// Lines and sprites wider than this cover most of a small picture and cost a
// frame's worth of fill for each edge or point.
inline constexpr double kMaxLineWidth = 64;
inline constexpr double kMaxPointSize = 64;
// The most threads a frame is drawn on (the driver holds larger counts here too).
inline constexpr int kMaxThreads = 64;
// Whole numbers beyond this are not sizes at all; the frame size check says why.
inline constexpr double kMaxResolutionNumber = 1e9;
// The memory a model may build: the host's default, and the sizes the option takes.
inline constexpr uint64_t kDefaultMemoryLimit = uint64_t{4} << 30;
inline constexpr double kMinMemoryLimit = double(uint64_t{1} << 20);
inline constexpr double kMaxMemoryLimit = double(uint64_t{1} << 50);
// Several processes beyond the cores of a large machine only share them.
inline constexpr int kMaxJobs = 64;
inline constexpr int kMaxTurntable = 100000;
// Cameras and animations are counted in whole numbers a file can hold.
inline constexpr double kMaxIndex = 1e6;

enum class ValueType {
  kFlag,    // no value
  kNumber,  // one finite number within the entry's limits
  kSize,    // W,H: two whole numbers
  kPoint,   // X,Y,Z: three finite numbers
  kColor,   // R,G,B: three numbers from 0 to 1
  kAxis,    // -X, +X, -Y, +Y, -Z or +Z
  kChoice,  // one of the words of the entry's valueName, written "a|b|c"
  kText,    // any text, such as a path
  kBytes,   // a size in bytes: a number with KiB, MiB, GiB or TiB (K, M, G, T) or none
  kWhole,   // one whole number within the entry's limits
  kTexts,   // text, taken each time it is given
};

// Which ends of [min, max] a number may take.
enum class Range {
  kAny,          // any finite number
  kClosed,       // min <= v <= max
  kAboveMin,     // min < v <= max
  kOpen,         // min < v < max
};

// Everything the shared options set.
struct SceneSettings {
  int width = 0, height = 0;
  CameraOptions camera;
  RenderModes modes;
  bool noTextures = false;
  int threads = 0;  // 0: every core
  bool trackball = false;  // the viewer's orbit: a trackball in place of the turntable
  std::string plugin;
  uint64_t memoryLimit = kDefaultMemoryLimit;

  // What the programs do with the pictures.
  std::vector<std::string> inputs;
  std::string output;
  std::string reference;
  double referenceThreshold = 0.0;  // share of full scale a channel may differ by
  int turntable = 0;                // frames; 0: one picture
  int jobs = 1;
  bool noBackground = false;
  // What they say.
  bool help = false, version = false, readersList = false, noRender = false;
  bool progress = false, verbose = false, quiet = false, timings = false;
  // Where options come from besides the command line.
  std::string config;
  bool dryRun = false;
  // Animated files: which animation and at what time, in seconds from its start.
  int animationIndex = 0;
  std::optional<double> animationTime;
};

// The threads a frame is drawn on: the count asked for, or else every core shared
// among `jobs` pictures drawn at once.
int ThreadCount(const SceneSettings& settings, int jobs = 1);

// The settings a program starts from before its arguments are applied.
SceneSettings DefaultSettings(Program program);

// A value as parsed from the command line.
struct OptionValue {
  bool flag = false;
  double numbers[3] = {0, 0, 0};
  UpAxis axis = UpAxis::kPlusY;
  std::string text;  // kText as given; kChoice the word chosen
};

struct OptionSpec {
  std::string_view name;       // long name without the dashes
  char shortName;              // 0 when there is none
  ValueType type;
  std::string_view group;      // the heading it is listed under
  std::string_view valueName;  // how the value is written in help, "" for flags
  Range range;
  double min, max;             // limits of each number, as range says
  std::string_view help;
  std::string_view unsetDefault;  // what happens when the option is absent, where no value says it
  unsigned programs;
  std::string_view excludes;   // long names of options that cannot be given with this one, comma-separated
  void (*store)(const OptionValue& value, SceneSettings* settings);
  // The value a settings holds, written as the option takes it; "" when unset.
  std::string (*show)(const SceneSettings& settings);
};

// The shared options, in the order help lists them.
std::span<const OptionSpec> SharedOptions();

// The text shown as an entry's default for a program: its value in the
// program's default settings, or else what absence means; "" for flags.
std::string DefaultText(const OptionSpec& spec, Program program);

// One line of help for an entry: its help text and default.
std::string HelpText(const OptionSpec& spec, Program program);

// Checks and converts text as the entry's type and limits say; false with a
// one-line reason naming the option.
bool ParseValue(const OptionSpec& spec, const std::string& text, OptionValue* value,
                std::string* error);

// "X,Y,Z" style lists of exactly n finite numbers.
bool ParseNumbers(const std::string& text, size_t n, std::vector<double>* out);

// The shared options of one program, registered with CLI11. Values are
// collected as text and checked by Apply, so that each mistake is one line of
// the tool's own and a list such as 1600,1000 is one argument wherever it stands.
class SharedArguments {
 public:
  SharedArguments(CLI::App& app, Program program);
  // Applies what was given over settings; false with the first mistake. A
  // configuration file (--config, or the default one unless --dry-run) is
  // applied first; its sections keyed by a pattern apply when a pattern is
  // found in one of the files' names.
  bool Apply(SceneSettings* settings, std::string* error,
             const std::vector<std::string>& files = {}) const;
  // Whether the option of that long name was on the command line.
  bool Given(std::string_view name) const;

 private:
  struct Entry {
    const OptionSpec* spec;
    std::string text;
    std::vector<std::string> texts;
    bool flag = false;
    CLI::Option* option = nullptr;
  };
  Program program_;
  std::vector<Entry> entries_;
};

// The entry of that long name, or null.
const OptionSpec* FindOption(std::string_view name);

// The program's help: its usage line, what it does, and every option of the
// table it takes, as WriteOptionReference lists them.
void WriteHelp(std::ostream& out, Program program, std::string_view usage,
               std::string_view description);

// Parses the command line (without argv[0]): options before or after the files,
// "--name value" or "--name=value", "--" ending the options. A value that
// begins with '-' (--up -Z, --camera-position -1,0,0) is taken as the value.
void ParseCommandLine(CLI::App& app, int argc, char** argv);

// Every option of a program by group: name, value, help and default, as a
// manual page lists them.
void WriteOptionReference(std::ostream& out, Program program);

// --version: the program's version, then the plug-in's path and the version its
// entry message gives; the exit status (that of a plug-in that cannot be loaded).
int PrintVersion(const char* program, const std::string& plugin);

}  // namespace drvsoft::tool

// The table both tools' options are declared in, walked as a help or manual page
// generator walks it: every default a program shows is a value its own option
// accepts and that gives the program's defaults back, and every entry a program
// takes is listed for it with that default.
#include <gtest/gtest.h>

#include <sstream>

#include "options.h"

namespace {

using namespace drvsoft::tool;

TEST(OptionTable, DefaultsAreValuesTheOptionsAccept) {
  for (Program program : {kRender, kView}) {
    for (const OptionSpec& spec : SharedOptions()) {
      if (!(spec.programs & program) || spec.type == ValueType::kFlag) continue;
      SCOPED_TRACE(std::string(ProgramName(program)) + " --" + std::string(spec.name));
      const SceneSettings defaults = DefaultSettings(program);
      const std::string shown = spec.show(defaults);
      if (shown.empty()) {
        // Unset by default: what absence means is said instead.
        EXPECT_FALSE(spec.unsetDefault.empty());
        continue;
      }
      OptionValue value;
      std::string error;
      ASSERT_TRUE(ParseValue(spec, shown, &value, &error)) << error;
      SceneSettings again = defaults;
      spec.store(value, &again);
      EXPECT_EQ(spec.show(again), shown);
      EXPECT_EQ(DefaultText(spec, program), shown);
    }
  }
}

TEST(OptionTable, LimitsAreTheTablesForBothPrograms) {
  // The same option refuses the same values in either program: the limits live
  // in the entry, not in the program.
  const struct {
    const char* name;
    const char* accepted;
    const char* refused;
  } cases[] = {
      {"line-width", "64", "64.5"},   {"point-size", "64", "65"},   {"point-size", "0.5", "0"},
      {"opacity", "1", "1.01"},       {"camera-view-angle", "179.9", "180"},
      {"bg-color", "1,0,0", "1,0,-0.1"}, {"resolution", "1600,1000", "1600,1000,3"},
      {"camera-position", "-1,2,3", "-1,2"}, {"up", "-Z", "W"},
      {"backface-type", "hidden", "hide"}, {"backface-type", "visible", "Visible"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : SharedOptions())
      if (s.name == c.name) spec = &s;
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->programs & kBoth, unsigned{kBoth});
    OptionValue value;
    std::string error;
    EXPECT_TRUE(ParseValue(*spec, c.accepted, &value, &error)) << error;
    EXPECT_FALSE(ParseValue(*spec, c.refused, &value, &error));
    EXPECT_EQ(error.rfind("--" + std::string(c.name) + ": ", 0), 0u) << error;
  }
}

TEST(OptionTable, ReferenceListsEachProgramsOptions) {
  for (Program program : {kRender, kView}) {
    std::ostringstream out;
    WriteOptionReference(out, program);
    const std::string text = out.str();
    for (const OptionSpec& spec : SharedOptions()) {
      const std::string line = "--" + std::string(spec.name) +
                               (spec.valueName.empty() ? "" : " " + std::string(spec.valueName)) + "\n";
      const bool listed = text.find(line) != std::string::npos;
      EXPECT_EQ(listed, (spec.programs & program) != 0) << ProgramName(program) << " " << line;
      const std::string fallback = DefaultText(spec, program);
      if (!listed) continue;
      if (!fallback.empty()) {
        EXPECT_NE(text.find("(default " + fallback + ")"), std::string::npos) << line;
      }
      EXPECT_NE(text.find(std::string(spec.group) + "\n"), std::string::npos);
    }
  }
  // The frame size each program starts from is its own.
  std::ostringstream render, view;
  WriteOptionReference(render, kRender);
  WriteOptionReference(view, kView);
  EXPECT_NE(render.str().find("(default 1000,600)"), std::string::npos);
  EXPECT_NE(view.str().find("(default 800,600)"), std::string::npos);
}

}  // namespace

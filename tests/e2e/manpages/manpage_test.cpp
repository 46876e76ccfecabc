// The manual pages the build wrote: each is what its program writes for
// --help-man now, lists exactly the options its --help lists, says of each
// shared option what the option table says, and formats without a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "options.h"
#include "viewer.h"

namespace {

namespace fs = std::filesystem;
namespace tool = drvsoft::tool;

struct Program {
  const char* path;
  tool::Program bit;
};

const Program kPrograms[] = {
    {DRVSOFT_RENDER, tool::kRender},
    {DRVSOFT_VIEW, tool::kView},
    {DRVSOFT_THUMBNAILER, tool::kThumbnail},
};

// What a command writes to stdout (stderr goes to the test's log); the viewer
// is given no display, as a build has none.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(("env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 " + command).c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text as the page writes it.
std::string Roff(std::string text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator i(text.begin(), text.end(), pattern), end; i != end; ++i)
    found.insert((*i)[1].str());
  return found;
}

TEST(ManPages, SayWhatTheProgramsAccept) {
  for (const Program& p : kPrograms) {
    const std::string name = fs::path(p.path).filename().string();
    SCOPED_TRACE(name);
    const std::string page = Read(fs::path(DRVSOFT_MAN_DIR) / (name + ".1"));
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page, Output(std::string(p.path) + " --help-man"));
    EXPECT_EQ(page.rfind(".TH ", 0), 0u);

    // Long options as --help lists them and as the page's entries name them.
    const std::set<std::string> helped =
        Matches(Output(std::string(p.path) + " --help"), std::regex(R"((?:^|[ ,])--([a-z0-9-]+))"));
    const std::set<std::string> paged =
        Matches(page, std::regex(R"(\\fB\\-\\-([a-z0-9\\-]+)\\fR)"));
    std::set<std::string> pagedPlain;
    for (std::string option : paged) {
      std::string plain;
      for (size_t i = 0; i < option.size(); ++i)
        if (option[i] != '\\') plain += option[i];
      pagedPlain.insert(plain);
    }
    EXPECT_FALSE(helped.empty());
    EXPECT_EQ(pagedPlain, helped);

    for (const tool::OptionSpec& spec : tool::SharedOptions()) {
      if (!(spec.programs & p.bit)) continue;
      EXPECT_NE(page.find(Roff(tool::HelpText(spec, p.bit))), std::string::npos)
          << spec.name << ": " << tool::HelpText(spec, p.bit);
    }
  }
}

// The viewer's page lists its mouse and keys from the table its help shows.
TEST(ManPages, ListTheViewersActions) {
  const std::string page = Read(fs::path(DRVSOFT_MAN_DIR) / "drvsoft-view.1");
  ASSERT_FALSE(page.empty());
  for (const drvsoft::ViewerAction& a : drvsoft::ViewerActions()) {
    EXPECT_NE(page.find(".B " + Roff(a.input) + "\n" + Roff(a.effect) + "\n"), std::string::npos)
        << a.input << ": " << a.effect;
  }
}

TEST(ManPages, FormatWithoutWarnings) {
  if (!fs::exists("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed";
  for (const Program& p : kPrograms) {
    const std::string name = fs::path(p.path).filename().string();
    const fs::path page = fs::path(DRVSOFT_MAN_DIR) / (name + ".1");
    SCOPED_TRACE(name);
    const std::string warnings = Output("groff -man -Tutf8 -ww -z " + page.string() + " 2>&1");
    EXPECT_EQ(warnings, "");
    const std::string text = Output("groff -man -Tascii -P-bcou " + page.string() + " 2>/dev/null");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"})
      EXPECT_NE(text.find(section), std::string::npos) << section;
  }
}

}  // namespace

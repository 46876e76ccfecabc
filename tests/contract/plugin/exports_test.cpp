// The plug-in's dynamic symbol table holds exactly what the export lists name:
// the entry function, the framework functions and data, the geometry library, and
// nothing of the rasterizer or the driver's internals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

std::set<std::string> ExportedByPlugin() {
  std::set<std::string> names;
  std::string command = std::string("nm -D --defined-only --format=posix '") +
                        DRVSOFT_PLUGIN_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    std::string name = text.substr(0, text.find(' '));
    // Symbols the toolchain adds to every shared object, and the one-definition
    // markers AddressSanitizer gives each exported variable.
    if (name == "_init" || name == "_fini" || name == "__bss_start" || name == "_edata" ||
        name == "_end" || name.rfind("__odr_asan.", 0) == 0)
      continue;
#if defined(DRVSOFT_SANITIZED)
    // A sanitizer build is unoptimised: the standard library's inline functions stay
    // out of line, where clang gives them the default visibility of the library's
    // namespaces, and clang's function sanitizer adds type data for function types.
    // Neither is the plug-in's own; the optimised builds check the table in full.
    auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    if (starts("_ZSt") || starts("_ZNSt") || starts("_ZNKSt") || starts("_ZN9__gnu_cxx") ||
        starts("_ZNK9__gnu_cxx") || starts("_ZTIF") || starts("_ZTSF"))
      continue;
#endif
    names.insert(name);
  }
  pclose(pipe);
  return names;
}

std::set<std::string> Intended() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DRVSOFT_EXPORT_LISTS)) {
    if (entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

// A complete-object constructor (C1) not listed whose base-object twin (C2) is: a
// constructor of an abstract class, which some compilers emit and others do not.
bool CompilersChoice(const std::string& name, const std::set<std::string>& intended) {
  for (size_t at = name.find("C1E"); at != std::string::npos; at = name.find("C1E", at + 1)) {
    std::string twin = name;
    twin[at + 1] = '2';
    if (intended.count(twin)) return true;
  }
  return false;
}

TEST(ExportedSymbols, AreExactlyTheIntendedOnes) {
  std::set<std::string> actual = ExportedByPlugin();
  std::set<std::string> intended = Intended();
  ASSERT_FALSE(actual.empty()) << "nm found no symbols in " << DRVSOFT_PLUGIN_PATH;
  for (const std::string& name : intended)
    EXPECT_TRUE(actual.count(name)) << "not exported: " << name;
  for (const std::string& name : actual)
    EXPECT_TRUE(intended.count(name) || CompilersChoice(name, intended))
        << "exported but not intended: " << name;
}

TEST(ExportedSymbols, OnlyAbstractClassConstructorsAreTheCompilersChoice) {
  const std::set<std::string> intended = {"_ZN8DRIVER3DC2Ev"};
  EXPECT_TRUE(CompilersChoice("_ZN8DRIVER3DC1Ev", intended));
  EXPECT_FALSE(CompilersChoice("_ZN8DRIVER3DC1Ei", intended)) << "another constructor";
  EXPECT_FALSE(CompilersChoice("_ZN8DRIVER3DD1Ev", intended)) << "a destructor";
  EXPECT_FALSE(CompilersChoice("_ZN9w5_DRIVERC1Ev", intended)) << "a class not listed";
}

}  // namespace

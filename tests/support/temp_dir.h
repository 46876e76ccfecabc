// A fresh folder of the running test's own under the temporary directory, named
// after the test so that what a failed run left is easy to find, and unique (made
// by mkdtemp) so that tests running at once never share one. It is removed when
// the helper goes, unless it was asked to stay for a test that failed.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

class TempDir {
 public:
  enum class OnFailure { Remove, Keep };

  explicit TempDir(OnFailure onFailure = OnFailure::Remove) : onFailure_(onFailure) {
    std::string name = "drvsoft";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
      name += std::string("-") + info->test_suite_name() + "-" + info->name();
    }
    for (char& c : name)
      if (c == '/') c = '_';
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a folder like " << pattern;
      return;
    }
    path_ = pattern;
  }
  ~TempDir() {
    if (path_.empty()) return;
    if (onFailure_ == OnFailure::Keep && ::testing::Test::HasFailure()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a file or folder inside.
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  // Writes a file inside and gives its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // The names of what lies inside, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  OnFailure onFailure_;
  std::filesystem::path path_;
};

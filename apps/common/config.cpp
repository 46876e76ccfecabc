#include "config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace drvsoft::tool {
namespace {

using Json = nlohmann::ordered_json;

// JSON keeps no positions, so each key is found in the text in document order:
// every key is looked for after the one before it, which finds the place the
// parser read it from.
class KeyLines {
 public:
  explicit KeyLines(const std::string& text) : text_(text) {}
  int Next(const std::string& key) {
    const std::string quoted = Json(key).dump();
    const size_t at = text_.find(quoted, from_);
    if (at == std::string::npos) return 0;
    from_ = at + quoted.size();
    return LineOf(at);
  }
  int LineOf(size_t offset) const {
    return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + std::min(offset, text_.size()), '\n'));
  }

 private:
  const std::string& text_;
  size_t from_ = 0;
};

// The option's value as the command line writes it; false when the JSON value
// is of the wrong kind for it.
bool AsText(const OptionSpec& spec, const Json& value, ConfigValue* out) {
  if (spec.type == ValueType::kFlag) {
    if (!value.is_boolean()) return false;
    out->flag = value.get<bool>();
    return true;
  }
  if (value.is_string()) {
    out->text = value.get<std::string>();
    return true;
  }
  if (value.is_number()) {
    out->text = value.dump();
    return true;
  }
  if (value.is_array() && !value.empty()) {
    for (const Json& item : value) {
      if (!item.is_number()) return false;
      out->text += (out->text.empty() ? "" : ",") + item.dump();
    }
    return true;
  }
  return false;
}

}  // namespace

std::string DefaultConfigPath(bool existing) {
  namespace fs = std::filesystem;
  fs::path folder;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    folder = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    folder = fs::path(home) / ".config";
  else
    return "";
  const fs::path path = folder / "drvsoft" / "config.json";
  std::error_code failed;
  if (existing && !fs::is_regular_file(path, failed)) return "";
  return path.string();
}

bool ReadConfig(const std::string& path, const std::vector<std::string>& files, Program program,
                std::vector<ConfigValue>* values, std::string* error) {
  values->clear();
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  if (!in || in.bad()) {
    *error = path + ": cannot read the configuration file";
    return false;
  }
  const std::string text = bytes.str();
  KeyLines lines(text);
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser's message after its "[json.exception.parse_error.101] parse
    // error at line 3, column 5: " prefix, which the line number replaces.
    std::string what = e.what();
    const size_t colon = what.find(": ");
    what = colon == std::string::npos ? what : what.substr(colon + 2);
    *error = path + ":" + std::to_string(lines.LineOf(e.byte == 0 ? 0 : e.byte - 1)) +
             ": not JSON: " + what;
    return false;
  }
  if (!root.is_object()) {
    *error = path + ":1: a configuration file is one JSON object";
    return false;
  }
  // Sections apply after the options for every file, in the file's order.
  std::vector<ConfigValue> global, matched;
  auto take = [&](const std::string& key, const Json& value, int line,
                  std::vector<ConfigValue>* into) {
    const std::string where = path + ":" + std::to_string(line);
    const OptionSpec* spec = FindOption(key);
    if (spec == nullptr || !(spec->programs & program)) {
      *error = where + ": " + ProgramName(program) + " has no option --" + key;
      return false;
    }
    ConfigValue v{spec, "", false, where};
    if (!AsText(*spec, value, &v)) {
      *error = where + ": --" + key + " takes " +
               (spec->type == ValueType::kFlag ? "true or false" : "a string, a number or a list of numbers");
      return false;
    }
    OptionValue parsed;
    std::string why;
    if (spec->type != ValueType::kFlag && !ParseValue(*spec, v.text, &parsed, &why)) {
      *error = where + ": " + why;
      return false;
    }
    into->push_back(std::move(v));
    return true;
  };
  for (const auto& [key, value] : root.items()) {
    const int line = lines.Next(key);
    if (!value.is_object()) {
      if (!take(key, value, line, &global)) return false;
      continue;
    }
    bool applies = key == "global";
    if (!applies) {
      try {
        const std::regex pattern(key);
        applies = std::any_of(files.begin(), files.end(),
                              [&](const std::string& f) { return std::regex_search(f, pattern); });
      } catch (const std::regex_error&) {
        *error = path + ":" + std::to_string(line) + ": \"" + key + "\" is no regular expression";
        return false;
      }
    }
    // Every section's options are checked, applied or not, so that a mistake
    // shows on the first run and not with the first file it matches.
    std::vector<ConfigValue> section;
    for (const auto& [name, option] : value.items())
      if (!take(name, option, lines.Next(name), &section)) return false;
    if (applies)
      (key == "global" ? global : matched).insert((key == "global" ? global : matched).end(),
                                                  section.begin(), section.end());
  }
  *values = std::move(global);
  values->insert(values->end(), matched.begin(), matched.end());
  return true;
}

}  // namespace drvsoft::tool

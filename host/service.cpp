/*
 * Provides what a driver plug-in asks of its host: integer settings, numbered texts, driver
 * registration and message delivery. Settings text is parsed line by line into a map, which later
 * lookups read with a caller-supplied fallback. A driver can be created by name only after that
 * name has been registered and while a plug-in is set. Messages from the plug-in and the host's
 * own reports meet in one delivery step, which picks the sink or standard error.
 */
#include "service.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "input_file.h"
#include "loader.h"

namespace w5host {

namespace {

// Carriage return counts as blank so that lines ending in CR LF parse like plain ones; a line of
// blanks alone gives an empty string.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Folds ASCII letters only, so the result doesn't depend on the locale. Both strings must end
// together, so a mere prefix doesn't match.
bool SameNameNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// Surrogates and values past 0x10FFFF become U+FFFD, which keeps the output valid UTF-8. For
// example 0xE9 takes the two-byte branch and gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Takes each wchar_t as a whole code point; null gives an empty string.
std::string ToUtf8(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != L'\0'; ++text) AppendUtf8(out, static_cast<uint32_t>(*text));
  return out;
}

// ---------------------------------------------------------------------------

bool Settings::Load(const std::string& path, std::string* error) {
  // Settings are a few lines; a pipe or a device is refused, never waited on.
  const InputFile file = OpenInputFile(path, true);
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadInputFile(file, uint64_t{1} << 20, &bytes, &why)) {
    if (error) *error = path + ": cannot read settings: " + why;
    return false;
  }
  return Parse(std::string(bytes.begin(), bytes.end()), path, error);
}

// All or nothing: entries gather in a local map and reach values_ only once every line has parsed,
// so a bad line leaves the earlier settings intact. A key repeated in the text takes its last
// value.
bool Settings::Parse(const std::string& text, const std::string& name, std::string* error) {
  std::map<std::string, int32_t> read;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    size_t eq = t.find('=');
    std::string key = eq == std::string::npos ? std::string() : Trim(t.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : Trim(t.substr(eq + 1));
    char* end = nullptr;
    // strtoll sets errno on overflow but doesn't clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    // Base 0 accepts prefixes: 0x10 reads as 16 and 010 as 8.
    long long v = value.empty() ? 0 : std::strtoll(value.c_str(), &end, 0);
    bool number_ok = !value.empty() && end != nullptr && *end == '\0' && errno == 0 &&
                     v >= INT32_MIN && v <= INT32_MAX;
    // A line without an equals sign arrives here with an empty key and fails too.
    if (key.empty() || !number_ok) {
      if (error)
        *error = name + ":" + std::to_string(number) + ": expected \"key = integer\", got \"" +
                 t + "\"";
      return false;
    }
    read[key] = static_cast<int32_t>(v);
  }
  // Merges over earlier loads: keys this text doesn't name keep their values.
  for (auto& [k, v] : read) values_[k] = v;
  return true;
}

int32_t Settings::Get(const std::string& key, int32_t fallback) const {
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

// ---------------------------------------------------------------------------

Service::Service() = default;

// Unknown numbers give an empty string, not null; the literals live as long as the program, so
// callers never free them.
const wchar_t* Service::EnglishString(uint32_t number) {
  switch (number) {
    case 1: return L"Z Buffer";
    case 7: return L"drvSOFT: software rendering, no graphics hardware needed";
    case 8: return L"Depth-buffered rasterizer with Gouraud shading, textures and fog";
    case 9: return L"Software depth-buffer renderer";
    default: return L"";
  }
}

uint32_t Service::GetLanguage(void*) { return language_; }

const wchar_t* Service::GetString(uint32_t, uint32_t number) { return EnglishString(number); }

// Answers 0 for a null name, else 1; repeated names are not merged.
int Service::RegisterDriver(void* module, const char* name, int kind, const wchar_t* description) {
  if (name == nullptr) return 0;
  registrations_.push_back({module, name, kind, description ? description : L""});
  return 1;
}

// The name match ignores case, but the plug-in receives the caller's spelling, not the registered
// one.
DRIVER3D* Service::CreateDriver(const char* name) {
  if (name == nullptr || plugin_ == nullptr) return nullptr;
  for (const Registration& r : registrations_)
    if (SameNameNoCase(r.name, name)) return plugin_->CreateDriver(name);
  return nullptr;
}

int Service::Message(uint32_t level, const char* text) {
  Deliver({64, level, text ? text : ""});
  return 0;
}

int32_t Service::GetSetting(uint32_t, const char* key, int32_t fallback) {
  return key == nullptr ? fallback : settings_.Get(key, fallback);
}

int Service::ShowMessage(uint32_t kind, const wchar_t* text) {
  Deliver({117, kind, ToUtf8(text)});
  return 0;
}

void Service::Report(const std::string& text) { Deliver({0, 0, text}); }

// Without a sink only the text is printed; the message's two numbers are dropped.
void Service::Deliver(const UserMessage& message) {
  if (sink_) {
    sink_(message);
    return;
  }
  std::fprintf(stderr, "drvSOFT: %s\n", message.text.c_str());
}

}  // namespace w5host

// The host's service object: what the plug-in asks of the host through its slots.
// It answers the language and the localised strings, takes the plug-in's driver
// registration, creates drivers by name through the loaded plug-in, passes the
// plug-in's messages on to the user, and reads settings from a small text file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "contract/interface.h"

namespace w5host {

class Plugin;

// Settings from a text file of "key = value" lines; blank lines and lines that
// start with '#' or ';' are skipped. Values are integers. A key that is not set
// answers the caller's default.
class Settings {
 public:
  // Reads the file; false with a one-line reason naming the file and the line
  // when it cannot be read or a line is not "key = integer".
  bool Load(const std::string& path, std::string* error);
  // The same from text; name is what an error message calls it.
  bool Parse(const std::string& text, const std::string& name, std::string* error);
  void Set(const std::string& key, int32_t value) { values_[key] = value; }
  int32_t Get(const std::string& key, int32_t fallback) const;
  bool Has(const std::string& key) const { return values_.count(key) != 0; }

 private:
  std::map<std::string, int32_t> values_;
};

// Where a message from the plug-in came in: slot 64 (narrow, with a level) or
// slot 117 (wide, with a kind).
struct UserMessage {
  int slot;
  uint32_t level;      // the level of slot 64, the kind of slot 117
  std::string text;    // UTF-8
};

class Service : public w5_API {
 public:
  using Sink = std::function<void(const UserMessage&)>;

  struct Registration {
    void* module;
    std::string name;
    int kind;
    std::wstring description;
  };

  static constexpr uint32_t kEnglish = 0x409;

  Service();

  void SetLanguage(uint32_t language) { language_ = language; }
  // Drivers are created through this plug-in; null creates none.
  void SetPlugin(Plugin* plugin) { plugin_ = plugin; }
  // Messages go to the sink; without one they are written to stderr, one line each.
  void SetSink(Sink sink) { sink_ = std::move(sink); }
  Settings& settings() { return settings_; }
  const std::vector<Registration>& Registrations() const { return registrations_; }

  // The strings the driver asks for, in English whatever the language asked:
  // 1 the driver's short name, 7, 8 and 9 what its information queries show.
  // Numbers not in the table answer an empty string.
  static const wchar_t* EnglishString(uint32_t number);

  // Slots.
  uint32_t GetLanguage(void* module) override;                                  // 2
  const wchar_t* GetString(uint32_t language, uint32_t number) override;        // 3
  int RegisterDriver(void* module, const char* name, int kind,
                     const wchar_t* description) override;                      // 12
  // A driver registered under the name (ASCII letter case ignored), created by
  // the plug-in; null for a name no plug-in registered.
  DRIVER3D* CreateDriver(const char* name) override;                            // 20
  int Message(uint32_t level, const char* text) override;                       // 64
  int32_t GetSetting(uint32_t section, const char* key, int32_t fallback) override;  // 70
  int ShowMessage(uint32_t kind, const wchar_t* text) override;                 // 117

  // Hands a message of the host's own to the same sink.
  void Report(const std::string& text);

 private:
  void Deliver(const UserMessage& message);

  uint32_t language_ = kEnglish;
  Plugin* plugin_ = nullptr;
  Sink sink_;
  Settings settings_;
  std::vector<Registration> registrations_;
};

// Wide text (32-bit units) to UTF-8; units that are not characters become U+FFFD.
std::string ToUtf8(const wchar_t* text);

}  // namespace w5host

// A host service object that answers from tables and records every call, for
// tests that play the host.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "contract/interface.h"

// Plays the host for code under test: each overridden method first appends a Call holding its slot
// number and arguments to one shared log, then answers from the public tables a test may change
// beforehand. Tests read the log directly or through callsTo, which filters it by slot.
class FakeApi : public w5_API {
 public:
  struct Call {
    int slot;
    std::string text;   // narrow text argument, or the wide one narrowed (ASCII)
    // Numeric arguments in parameter order, with module pointers cast to integers; an argument the
    // method lacks stays 0.
    intptr_t a = 0, b = 0;
  };

  uint32_t language = 0x409;
  std::map<uint32_t, std::wstring> strings{{1, L"Z buffer"}, {7, L"seven"}, {8, L"eight"},
                                           {9, L"Software depth-buffer renderer"}};
  std::map<std::string, int32_t> settings;  // unset keys answer the caller's default
  DRIVER3D* (*createDriver)(const char* name) = nullptr;
  std::vector<Call> calls;

  uint32_t GetLanguage(void* module) override {
    calls.push_back({2, "", reinterpret_cast<intptr_t>(module)});
    return language;
  }
  const wchar_t* GetString(uint32_t lang, uint32_t number) override {
    calls.push_back({3, "", lang, number});
    // The language is logged but plays no part in the lookup. The pointer returned is into the
    // map's own string, so it lasts only until that entry is changed or erased.
    auto it = strings.find(number);
    return it == strings.end() ? L"" : it->second.c_str();
  }
  int RegisterDriver(void* module, const char* name, int kind, const wchar_t* description) override {
    // Both texts share one field, so name "A" with description L"B" is logged as "A|B"; name must
    // not be null.
    calls.push_back({12, std::string(name) + "|" + Narrow(description),
                     reinterpret_cast<intptr_t>(module), kind});
    return 1;
  }
  DRIVER3D* CreateDriver(const char* name) override {
    // Logged before the hook runs, so any calls the hook makes back into this object come later in
    // the log.
    calls.push_back({20, name ? name : ""});
    return createDriver ? createDriver(name) : nullptr;
  }
  int Message(uint32_t level, const char* text) override {
    calls.push_back({64, text ? text : "", level});
    return 0;
  }
  int32_t GetSetting(uint32_t section, const char* key, int32_t fallback) override {
    calls.push_back({70, key ? key : "", section, fallback});
    auto it = settings.find(key ? key : "");
    return it == settings.end() ? fallback : it->second;
  }
  int ShowMessage(uint32_t kind, const wchar_t* text) override {
    calls.push_back({117, Narrow(text), kind});
    return 0;
  }

  // Returns copies in call order, which stay valid when later calls make the log reallocate.
  std::vector<Call> callsTo(int slot) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.slot == slot) out.push_back(c);
    return out;
  }

  static std::string Narrow(const wchar_t* w) {
    std::string s;
    // A null pointer yields an empty string, and a character such as 0xE9 (233) becomes '?'.
    for (; w && *w; ++w) s += static_cast<char>(*w < 128 ? *w : '?');
    return s;
  }
};

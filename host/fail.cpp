/*
 * Turns free-form reasons into single-line refusal texts.
 */
#include "fail.h"

namespace w5host {

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // A reason of only blanks and line breaks has been trimmed to nothing by now.
  return s.empty() ? std::string("unreadable") : s;
}

std::string Refusal(const std::string& name, const std::string& reason) {
  return name + ": " + OneLine(reason);
}

}  // namespace w5host

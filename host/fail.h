// How the host refuses: one line naming what was refused and why, handed to the
// caller where it asked for it.
#pragma once

#include <string>
#include <utility>

namespace w5host {

// A reason made one line (a reader's own text can run over several); "unreadable"
// when there is none.
std::string OneLine(std::string reason);

// The refusal of a named input: "name: reason", on one line.
std::string Refusal(const std::string& name, const std::string& reason);

// Records the refusal in *error (when the caller asked for it) and answers false,
// so that a check reads `return Fail(error, status, message);`. Error is an
// aggregate of the status and the message.
template <typename Error, typename Status>
bool Fail(Error* error, Status status, std::string message) {
  if (error) *error = Error{status, std::move(message)};
  return false;
}

// The same for callers that take the refusal as its line of text: "name: reason".
inline bool Fail(std::string* error, const std::string& name, const std::string& reason) {
  if (error) *error = Refusal(name, reason);
  return false;
}

}  // namespace w5host

/*
 * Builds a manual page as roff text from a CLI11 app and the texts of a ManPage. WriteManPage
 * sends the sections to the stream in a fixed order, and Roff escapes the texts on their way, so
 * callers pass them plain. Paragraphs lays out the two longer ones, the description and the
 * environment. Nothing is kept between calls.
 */
#include "manpage.h"

#include <cstring>
#include <string>

#ifndef DRVSOFT_VERSION
#error "the build names the version"
#endif

namespace drvsoft::tool {
namespace {

// Text as roff shows it: backslashes and hyphens escaped, a line that would
// begin with a control character guarded.
std::string Roff(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    // Set again after each newline, so later lines of one text are guarded as well as its first.
    // The guard \& prints nothing but keeps roff from reading ".5" as a request.
    lineStart = c == '\n';
  }
  return out;
}

// Paragraphs separated by blank lines; lines of two leading spaces kept as they
// are, as examples.
void Paragraphs(std::ostream& out, std::string_view text) {
  bool example = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const bool isExample = line.substr(0, 2) == "  ";
    // Written only where examples begin or end. A blank line is no example, so it closes an open
    // one before its own .PP is written.
    if (isExample != example) out << (isExample ? ".PP\n.nf\n.RS\n" : ".RE\n.fi\n");
    example = isExample;
    if (line.empty()) {
      if (!example) out << ".PP\n";
    } else {
      out << Roff(isExample ? line.substr(2) : line) << "\n";
    }
    if (end == text.size()) break;
  }
  // Text that ends inside an example has no following line to close it.
  if (example) out << ".RE\n.fi\n";
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

bool ManPageAsked(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "--help-man") == 0; }

void WriteManPage(std::ostream& out, const CLI::App& app, const ManPage& page) {
  out << ".TH " << Roff(Upper(page.name)) << " 1 \"\" \"drvSOFT " DRVSOFT_VERSION "\" \"User Commands\"\n";
  out << ".SH NAME\n" << Roff(page.name) << " \\- " << Roff(page.summary) << "\n";
  out << ".SH SYNOPSIS\n.B " << Roff(page.name) << "\n" << Roff(page.synopsis) << "\n";
  out << ".SH DESCRIPTION\n";
  Paragraphs(out, page.description);

  // An empty group is how CLI11 hides an option from help, so the page leaves it out too, along
  // with purely positional arguments.
  const auto options = app.get_options([](const CLI::Option* o) {
    return o->nonpositional() && !o->get_group().empty();
  });
  std::vector<std::string> groups;
  for (const CLI::Option* o : options)
    if (std::find(groups.begin(), groups.end(), o->get_group()) == groups.end())
      groups.push_back(o->get_group());
  for (const std::string& group : groups) {
    // "Scene" becomes "SCENE OPTIONS", while CLI11's default group stays "OPTIONS" and not
    // "OPTIONS OPTIONS".
    out << ".SH " << Roff(Upper(group == "Options" || group == "OPTIONS" ? "options" : group + " options"))
        << "\n";
    for (const CLI::Option* o : options) {
      if (o->get_group() != group) continue;
      out << ".TP\n";
      std::string names;
      for (const std::string& s : o->get_snames()) names += (names.empty() ? "" : ", ") + ("\\fB" + Roff("-" + s) + "\\fR");
      for (const std::string& l : o->get_lnames()) names += (names.empty() ? "" : ", ") + ("\\fB" + Roff("--" + l) + "\\fR");
      out << names;
      // A flag has no value to name.
      if (o->get_type_size_max() > 0) out << " \\fI" << Roff(o->get_type_name()) << "\\fR";
      out << "\n" << Roff(o->get_description()) << "\n";
    }
  }
  if (!page.inputs.empty()) {
    out << ".SH " << Roff(Upper(page.inputsTitle)) << "\n";
    for (const auto& [input, effect] : page.inputs)
      out << ".TP\n.B " << Roff(input) << "\n" << Roff(effect) << "\n";
  }
  if (!page.exitStatus.empty()) {
    out << ".SH EXIT STATUS\n";
    for (const auto& [status, meaning] : page.exitStatus)
      out << ".TP\n.B " << Roff(status) << "\n" << Roff(meaning) << "\n";
  }
  if (!page.environment.empty()) {
    out << ".SH ENVIRONMENT\n";
    Paragraphs(out, page.environment);
  }
  if (!page.seeAlso.empty()) out << ".SH SEE ALSO\n" << Roff(page.seeAlso) << "\n";
}

}  // namespace drvsoft::tool

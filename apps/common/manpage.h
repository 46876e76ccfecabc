// Manual pages written from a program's registered options: the CLI11 app that
// --help prints holds the shared options of the table (options.h) and the
// program's own, so the page and the help list the same options with the same
// words. Each program writes its page when run with --help-man as its only
// argument; the build runs it so and installs what it wrote.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace drvsoft::tool {

// What a page says besides the options. Texts are plain; paragraphs are
// separated by blank lines, and a line beginning with two spaces is shown as
// is (an example command).
struct ManPage {
  std::string_view name;         // the program
  std::string_view summary;      // what it does, in a few words
  std::string_view synopsis;     // the arguments after the name
  std::string_view description;
  // A section of what the program answers to besides its arguments (the
  // viewer's mouse and keys), named by inputsTitle: input, what it does.
  std::string_view inputsTitle;
  std::vector<std::pair<std::string_view, std::string_view>> inputs;
  std::vector<std::pair<std::string_view, std::string_view>> exitStatus;  // status, meaning
  std::string_view environment;  // may be empty
  std::string_view seeAlso;      // "drvsoft-view(1), ..."
};

// True when the arguments are exactly --help-man.
bool ManPageAsked(int argc, char** argv);

// The page in man(7) format: name, synopsis, description, the options by group
// in the order registered, the inputs, exit status, environment, see also.
void WriteManPage(std::ostream& out, const CLI::App& app, const ManPage& page);

}  // namespace drvsoft::tool

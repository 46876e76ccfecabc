// Configuration files: the tools' options written once in a JSON file, in the
// form f3d reads. The file is one object. A key naming an option (its long name,
// without the dashes) gives that option for every file; a key whose value is an
// object is a section: "global" for every file, any other key a regular
// expression, whose options apply when it is found in a model file's name.
// Values are written as the command line writes them, or as JSON: true and false
// for flags, numbers, and arrays of numbers for lists such as 0.2,0.2,0.2.
//
//   {
//     "global": { "resolution": "800,600", "point-size": 5 },
//     ".*\\.stl": { "color": [0.8, 0.7, 0.5], "edges": true }
//   }
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace drvsoft::tool {

// One option a configuration file gives, as its text would stand on the command
// line, with where the file gives it ("config.json:3").
struct ConfigValue {
  const OptionSpec* spec;
  std::string text;
  bool flag = false;
  std::string where;
};

// The options of the file that apply to the program and the files, in the order
// they apply: the top level and "global" first, then the matching sections in
// the file's order. False with one line naming the file, the line and the reason
// for a file that cannot be read, is no JSON object, names an option the program
// does not take, gives a value of the wrong kind or a pattern that is no regular
// expression.
bool ReadConfig(const std::string& path, const std::vector<std::string>& files, Program program,
                std::vector<ConfigValue>* values, std::string* error);

// $XDG_CONFIG_HOME/drvsoft/config.json, or ~/.config/drvsoft/config.json; with
// existing set, "" when that file is absent.
std::string DefaultConfigPath(bool existing);

}  // namespace drvsoft::tool

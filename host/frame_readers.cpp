// The file extensions the frame renderer can load models from.
#include <algorithm>
#include <cctype>

#include <assimp/Importer.hpp>

#include "frame.h"

namespace w5host {

// Turns the importer's list of file patterns into plain lower-case extensions, sorted and without
// repeats.
std::vector<std::string> FrameRenderer::Readers() {
  // The importer answers "*.3ds;*.obj;...".
  std::string list;
  Assimp::Importer().GetExtensionList(list);
  std::vector<std::string> extensions;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    // The last item may have no semicolon after it; start then passes the end and the loop stops.
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (item.rfind("*.", 0) == 0) item.erase(0, 2);
    for (char& c : item) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!item.empty()) extensions.push_back(item);
    start = end + 1;
  }
  // Sorting must come first, as unique drops only equal neighbours.
  std::sort(extensions.begin(), extensions.end());
  extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
  return extensions;
}

}  // namespace w5host

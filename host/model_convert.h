// An assimp scene made the host's model: the scene graph walked and each node's
// transform applied to the meshes it places, vertices joined, faces, lines and
// points checked, materials and textures read. See model.h for what comes out.
#pragma once

#include <string>

#include "model.h"

struct aiScene;

namespace w5host {

// The scene as a model; on failure false, with error one line naming the file
// (name) and the reason. Texture files are looked for from folder.
bool ConvertScene(const aiScene* scene, const std::string& name, const std::string& folder,
                  Model& model, std::string& error, const ImportOptions& options);

}  // namespace w5host

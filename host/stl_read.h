// Binary STL read by the host's own code, in the process and on every core.
//
// A binary STL body is a fixed record layout (an 80-byte header, a facet count,
// 50 bytes a facet), so the file is recognised and bounded by its size alone: a
// file is taken only when its size is exactly what its count says. Facets whose
// colour bit is set, and headers that name a default colour, are left to the
// model library, which reads them as vertex colours.
//
// What comes out is the model the library's path builds from the same file:
// vertices joined by position in the order they first occur, the facets'
// normals left out (a facet normal says no more than its corners do, and the
// mesh gives each corner the smooth normal of the faces around it), the same
// faces dropped for the same reasons, the library's default material.
#pragma once

#include <string>

#include "model.h"
#include "model_guards.h"

namespace w5host {

// Whether a file of the kind (its extension or a reader's hint) is an STL.
bool IsStlKind(const std::string& kind);

// Whether the file is a binary STL this reader takes (kind is its extension).
bool IsOwnBinaryStl(const ModelBytes& bytes);

enum class OwnRead : uint8_t {
  kNotOurs,   // the model library reads it
  kRead,      // model holds the file
  kRefused,   // error says why
};

OwnRead ReadBinaryStl(const ModelBytes& bytes, const std::string& name, Model& model,
                      std::string& error, const ImportOptions& options);

// The model library's STL default material: white, with a faint ambient.
ModelMaterial StlDefaultMaterial();

// Joins the vertices of a model without normals, colours or coordinates by
// position, keeping the order in which positions first occur, and leaves the
// normals out: what the model library's STL path is made into, so that both
// paths build the same model.
void JoinByPosition(Model& model);

}  // namespace w5host

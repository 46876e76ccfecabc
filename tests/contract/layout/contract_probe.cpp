// Everything a host compiles against, with the reference host's own headers.
#include "camera.h"
#include "contract/contract.h"
#include "geometry/geometry.h"
#include "mesh.h"

static_assert(sizeof(RVertex) == 36 && sizeof(RVert) == 13);
int main() { return kCapsFrameMissing; }

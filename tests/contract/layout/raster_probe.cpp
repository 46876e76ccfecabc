// The same host reaching for the rasterizer: its header must not be found.
#include "contract/contract.h"
#include "raster/raster.h"

int main() { return ps.width; }

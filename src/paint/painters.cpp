// The mesh painting slots. They are not served by this build yet: each answers 0,
// the result for a request the driver does not serve, and draws nothing.
#include "driver/IZB.h"

int IZB::PaintSolid(TOBJ3D*, const RENDER_SPEC*) { return 0; }
int IZB::PaintClipSolid(TOBJ3D*, const RENDER_SPEC*) { return 0; }

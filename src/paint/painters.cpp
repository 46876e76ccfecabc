// The painting slots. Wire, point, immediate and sprite painting are not
// served by this build yet: each answers 0, the result for a request the driver
// does not serve, and draws nothing.
#include "driver/IZB.h"

int IZB::PaintWired(TOBJ3D*, uint32_t, unsigned int) { return 0; }
int IZB::PaintLines(TOBJ3D*) { return 0; }
int IZB::RenderLine(POINT3D*, short, uint32_t) { return 0; }
int IZB::RenderFace(POINT3D*, POINT3D*, short, uint32_t, unsigned char) { return 0; }
int IZB::PaintVertexes(TOBJ3D*, uint32_t) { return 0; }
int IZB::PaintPointed(TOBJ3D*, uint32_t) { return 0; }
int IZB::PaintPointed2(TOBJ3D*) { return 0; }
int IZB::PaintShadedPointed(TOBJ3D*) { return 0; }
int IZB::PaintClipWired(TOBJ3D*, uint32_t, unsigned int) { return 0; }
int IZB::PaintColorPoints(TOBJ3D*, POINT3D*, int, uint32_t*) { return 0; }
int IZB::PaintSprite(TSPRITE*) { return 0; }

// One segment given in the camera's clip space: clipped and projected by the
// camera, drawn by the driver's current line routine.
#include <cstring>

#include "contract/records.h"
#include "driver/IZB.h"

void IZB::DrawClipLine(RVert* a, RVert* b, RColor color) {
  // Both ends outside the same plane: nothing of the segment is visible, and the
  // camera is not asked.
  if ((a->clipCode & b->clipCode & kClipOutcodes) != 0) return;
  w5_CAMERA* camera = viewport != nullptr ? viewport->camera : nullptr;
  if (camera == nullptr) return;

  // The copies are whole polygon vertices, so that a camera projecting through the
  // vertex list writes inside them whatever fields it fills.
  RVertex ends[2]{};
  std::memcpy(static_cast<void*>(&ends[0]), a, sizeof(RVert));
  std::memcpy(static_cast<void*>(&ends[1]), b, sizeof(RVert));
  if ((a->clipCode & kClipOutcodes) != 0 || (b->clipCode & kClipOutcodes) != 0) {
    if (!camera->ClipSegment(&ends[0], &ends[1])) return;
  }
  RVertex* list[2] = {&ends[0], &ends[1]};
  camera->ProjectList(list, 2);
  lineProc(&ends[0], &ends[1], color);
}

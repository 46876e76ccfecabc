// IZB, the software depth-buffer driver: the one concrete driver of the module.
//
// It owns a 24-bit blue-green-red colour buffer (bottom-up rows padded to four
// bytes) and a signed 32-bit depth buffer (top-down rows), keeps a private copy of
// the raster state and makes it the active one while it draws.
#pragma once

#include <cstdint>
#include <memory>

#include "contract/interface.h"
#include "contract/records.h"
#include "raster/raster.h"

namespace drv {
class BandedFrame;
}

class IZB final : public DRIVER3D {
 public:
  IZB();
  ~IZB();

  // w5_interface / w5_EXTENSION
  void DeleteThis() override;                                                   // 0
  const char* GetInterfaceName() override;                                      // 3
  uint32_t GetInterfaceVersion() override;                                      // 4
  int SetParam(int code, uintptr_t value, w5_VALUETYPE type) override;          // 6
  int GetParam(int code, uintptr_t value, w5_VALUETYPE type) override;          // 7

  // w5_DRIVER
  int Attach(GtkWidget* widget, w5_VIEWPORT* viewport, w5_DRIVER* other,
             unsigned int flags) override;                                      // 10
  int GetTextureData(w5_PICTURE* picture, int n) override;                      // 11
  intptr_t GetDriverData(int code, uintptr_t arg) override;                     // 12
  int GetCaps(int code) override;                                               // 13
  int GetInfo(wchar_t* buffer, int code) override;                              // 14
  int Config(GtkWidget* widget, w5_CONTEXT* context) override;                  // 15
  int QualifyForPlatform() override;                                            // 16
  int PaintSolid(TOBJ3D* obj, const RENDER_SPEC* spec) override;                // 17
  int PaintWired(TOBJ3D* obj, uint32_t color, unsigned int flags) override;     // 18
  int SetMatrix(const MATRIX3D* m) override;                                    // 19
  void OffsetZ(int n) override;                                                 // 20
  int RenderPhase(RPHASE phase) override;                                       // 21
  int PaintLines(TOBJ3D* obj) override;                                         // 22
  void SetSize(int width, int height) override;                                 // 23
  void Clear(uint32_t colour) override;                                         // 24
  int Present(GdkDrawable* drawable, tagRECT* rect) override;                   // 25
  int SetBkImage(TPicture* picture) override;                                   // 26
  int RenderLine(POINT3D* points, short count, uint32_t color) override;        // 27
  int RenderFace(POINT3D* points, POINT3D* colors, short count, uint32_t color,
                 unsigned char flags) override;                                 // 28
  int RenderText(tagRECT& rect, const wchar_t* text, unsigned int flags) override;  // 29
  void SetDynamicsUp(GtkWidget* widget) override;                               // 30
  bool DynamicsValid(GtkWidget* widget) override;                               // 31
  int DrawLine(GtkWidget* widget, POINT3D* a, POINT3D* b) override;             // 32

  // DRIVER3D
  void SetPos(int x, int y) override;                                           // 33
  int PaintVertexes(TOBJ3D* obj, uint32_t color) override;                      // 34
  int PaintPointed(TOBJ3D* obj, uint32_t color) override;                       // 35
  int PaintPointed2(TOBJ3D* obj) override;                                      // 36
  int PaintShadedPointed(TOBJ3D* obj) override;                                 // 37
  int PaintClipWired(TOBJ3D* obj, uint32_t color, unsigned int flags) override;  // 38
  int PaintClipSolid(TOBJ3D* obj, const RENDER_SPEC* spec) override;            // 39
  int PaintColorPoints(TOBJ3D* obj, POINT3D* points, int count,
                       uint32_t* colors) override;                              // 40
  int LoadTexture(TPicture* picture, unsigned char load, int level,
                  unsigned char flag) override;                                 // 41
  int UpdateSubTexture(TPicture* picture, int level, int x, int y, int w, int h,
                       unsigned char flag) override;                            // 42
  int Notify(DNOTIFY code, unsigned int arg) override;                          // 43
  int SetImage(w5_PICTURE* picture) override;                                   // 44
  int PaintSprite(TSPRITE* sprite) override;                                    // 45

  // IZB
  virtual void DeAttach();                                                      // 46

  // Operations the driver's other parts share.
  void Activate(bool on);
  void InitBuffers();
  void DoneBuffers();
  void ClearConstantColor(uint32_t colour);
  void ClearZBuffer();
  int GetImage(w5_PICTURE* picture);
  int Resample(const unsigned char* source, int sourcePitch);
  void ReadRegistry();
  // Draws what the painters recorded for a frame drawn in bands. Whatever reads,
  // shows or replaces the frame's pixels, or the textures and buffers the record
  // points at, calls it first; without bands there is nothing to draw.
  void DrawRecorded();
  int GetShift();
  void ApplyFog(uint32_t colour);
  void SelectMaterial(MATERIAL3D* mat, int layer);
  void tDrawSubDivided(RVertex* const* tri, const POINT3D* cam, unsigned char flags, int mask,
                       int depth);
  // A segment whose ends are in the camera's clip space, clipped and projected by the
  // camera and drawn with the current line routine; a and b are not changed.
  void DrawClipLine(RVert* a, RVert* b, RColor color);
  // The clip routines of clip-space triangles (v: three vertex pointers; flags: the
  // fill flags, bit 7 set to skip the facing test). CamSpacePVisible answers -1 for
  // a polygon wholly outside, else whether its projection faces the viewer; the
  // vertices are not changed. The draw routines project the vertices in place.
  int CamSpacePVisible(RVertex** v, int n);
  void DrawClipPolygon(RVertex** v, int flags);
  void DrawClipTPolygon(RVertex** v, int flags);

  uint8_t* colorBuffer = nullptr;  // C allocator, owned
  int32_t* zBuffer = nullptr;      // C allocator, owned
  LINEPROC lineProc;               // the painters' current line routine
  int32_t zCells = 0;              // cells of the depth buffer
  int32_t colorSize = 0;           // bytes of the colour buffer
  bool use2Thread = false;         // host setting, reported to the host
  bool refine = false;             // host setting, reported to the host
  int32_t threads = 0;             // host setting: above 1, frames are drawn in bands
  bool presentAtPos = false;
  int32_t posX = 0, posY = 0;      // from SetPos
  float lineWidth = 0.0f;          // requested line width (parameter 1003)
  w5_PICTURE* pendingImage = nullptr;  // filled at the next presentation
  POLYGONstruct state;             // this driver's raster state
  std::unique_ptr<drv::BandedFrame> bands;  // while threads > 1

 private:
  void _Activate();
  // Starts or ends the frame drawn in bands as the threads setting asks.
  void ApplyThreads();
  // True while this driver's frame is the one in the active raster state: its two
  // buffers exist and ps points at them. Whatever reads or writes the frame asks.
  bool IsActive() const;
};

typedef struct _GdkDrawable GdkWindow;

// The window overlay, shared by every driver.
// Records that the overlay drawn on the widget is gone; a widget never seen stays unknown.
void track_erase(GtkWidget* widget);
// The window to draw a widget's overlay on: a layout's content window when content
// is asked for, else the widget's own; the widget is realized first.
GdkWindow* GetDrawable(GtkWidget* widget, bool content);
// An exclusive-or line in white between two window pixels (x and y whole pixels):
// drawing it again restores the window.
void DrawXorSolidLine(RVert* a, RVert* b, GtkWidget* widget);
// The UTF-8 form of a zero-terminated wide text, as Pango takes it; a unit that is
// no Unicode scalar value is shown as U+FFFD. Null for a null text.
char* TextForPango(const wchar_t* text);  // freed with g_free

// A driver double: every slot answers 0 except the few a test configures, and the
// texture slots record their calls. It exercises the base classes' behaviour.
#pragma once

#include <string>
#include <vector>

#include "contract/interface.h"
#include "contract/records.h"

// Stands in for a DRIVER3D whose answers a test sets beforehand through public fields. The name,
// the version and three capability codes are read from those fields at each call, so a test may
// change them midway. The two texture slots append their arguments to one list in call order and
// return 1; the other slots ignore their arguments and return 0, false or nothing. The object must
// come from new, because DeleteThis deletes it.
class TestDriver final : public DRIVER3D {
 public:
  struct TextureCall {
    int slot;  // 41 LoadTexture, 42 UpdateSubTexture
    TPicture* picture;
    // Filled by position: load, level, flag, 0, 0 for slot 41, and level, x, y, w, h for slot 42.
    int a, b, c, d, e;
  };

  std::string name = "Test driver";
  uint32_t version = 145;
  int caps18 = 312, caps19 = 812, caps20 = 336;
  // The counter belongs to the test and must outlive the driver, since it is read once the object
  // is gone.
  int* releases = nullptr;   // counts DeleteThis calls when set
  std::vector<TextureCall> textureCalls;

  void DeleteThis() override {
    if (releases) ++*releases;
    delete this;
  }
  // Points into name, so the result goes stale when name is changed or the driver is deleted.
  const char* GetInterfaceName() override { return name.c_str(); }
  uint32_t GetInterfaceVersion() override { return version; }
  int GetCaps(int code) override {
    return code == 18 ? caps18 : code == 19 ? caps19 : code == 20 ? caps20 : 0;
  }
  int LoadTexture(TPicture* p, unsigned char load, int level, unsigned char flag) override {
    textureCalls.push_back({41, p, load, level, flag, 0, 0});
    return 1;
  }
  int UpdateSubTexture(TPicture* p, int level, int x, int y, int w, int h,
                       unsigned char flag) override {
    // The level and the rectangle take up all five number fields, so flag is not kept and cannot
    // be checked from the list.
    textureCalls.push_back({42, p, level, x, y, w, h});
    (void)flag;
    return 1;
  }

  int Attach(GtkWidget*, w5_VIEWPORT*, w5_DRIVER*, unsigned int) override { return 0; }
  int GetTextureData(w5_PICTURE*, int) override { return 0; }
  intptr_t GetDriverData(int, uintptr_t) override { return 0; }
  int GetInfo(wchar_t*, int) override { return 0; }
  int Config(GtkWidget*, w5_CONTEXT*) override { return 0; }
  int QualifyForPlatform() override { return 0; }
  int PaintSolid(TOBJ3D*, const RENDER_SPEC*) override { return 0; }
  int PaintWired(TOBJ3D*, uint32_t, unsigned int) override { return 0; }
  int SetMatrix(const MATRIX3D*) override { return 0; }
  void OffsetZ(int) override {}
  int RenderPhase(RPHASE) override { return 0; }
  int PaintLines(TOBJ3D*) override { return 0; }
  void SetSize(int, int) override {}
  void Clear(uint32_t) override {}
  int Present(GdkDrawable*, tagRECT*) override { return 0; }
  int RenderLine(POINT3D*, short, uint32_t) override { return 0; }
  int RenderFace(POINT3D*, POINT3D*, short, uint32_t, unsigned char) override { return 0; }
  int RenderText(tagRECT&, const wchar_t*, unsigned int) override { return 0; }
  void SetDynamicsUp(GtkWidget*) override {}
  bool DynamicsValid(GtkWidget*) override { return false; }
  int DrawLine(GtkWidget*, POINT3D*, POINT3D*) override { return 0; }
  void SetPos(int, int) override {}
  int PaintVertexes(TOBJ3D*, uint32_t) override { return 0; }
  int PaintPointed(TOBJ3D*, uint32_t) override { return 0; }
  int PaintPointed2(TOBJ3D*) override { return 0; }
  int PaintShadedPointed(TOBJ3D*) override { return 0; }
  int PaintClipWired(TOBJ3D*, uint32_t, unsigned int) override { return 0; }
  int PaintClipSolid(TOBJ3D*, const RENDER_SPEC*) override { return 0; }
  int PaintColorPoints(TOBJ3D*, POINT3D*, int, uint32_t*) override { return 0; }
  int Notify(DNOTIFY, unsigned int) override { return 0; }
  int SetImage(w5_PICTURE*) override { return 0; }
  int PaintSprite(TSPRITE*) override { return 0; }
};

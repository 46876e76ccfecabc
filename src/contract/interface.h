// The interface classes shared with the host: reference counting, extensions, the
// rendering driver and its host-visible state, the host's service object, and the
// module globals every folder may reach.
//
// The host calls these classes through their tables of virtual functions, so the
// order of the slots is the contract. Slot positions are given beside each slot;
// no class here has a virtual destructor, which would take two slots: objects
// are destroyed through DeleteThis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/abi.h"
#include "geometry/geometry.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDrawable GdkDrawable;

class TOBJ3D;
class TSCENE3D;
class TPicture;
struct w5_VIEWPORT;
class w5_CONTEXT;
class w5_PICTURE;
struct RENDER_SPEC;
struct TSPRITE;
struct w5_XMLNODE;
struct w5_PARAM;

// A rectangle of window pixels.
struct tagRECT {
  int32_t left, top, right, bottom;
};
static_assert(sizeof(tagRECT) == 16);

// How a typed parameter's value argument is to be read.
enum w5_VALUETYPE : int32_t {
  w5_VALUE_UINT = 2,       // the argument is the unsigned integer itself
  w5_VALUE_FLOAT_PTR = 3,  // the argument is the address of a 32-bit float
};

// Render phases of a frame.
enum RPHASE : int32_t {
  RPHASE_ACTIVATE = 0,
  RPHASE_DEACTIVATE = 1,
  RPHASE_SCALE = 2,
  RPHASE_FOG = 3,
  RPHASE_4 = 4,
  RPHASE_5 = 5,
  RPHASE_RESET_SCALE = 6,
};

enum DNOTIFY : int32_t {
  DNOTIFY_SETTINGS = 4,  // re-read the host settings
};
static_assert(sizeof(w5_VALUETYPE) == 4 && sizeof(RPHASE) == 4 && sizeof(DNOTIFY) == 4);

// ---------------------------------------------------------------------------
// The host's service object. The module uses seven of its slots.
class w5_API {
 public:
  W5_SLOT_UNUSED(0)
  W5_SLOT_UNUSED(1)
  virtual uint32_t GetLanguage(void* module) = 0;                                     // 2
  virtual const wchar_t* GetString(uint32_t language, uint32_t number) = 0;           // 3
  W5_SLOT_UNUSED(4)
  W5_SLOT_UNUSED(5)
  W5_SLOT_UNUSED(6)
  W5_SLOT_UNUSED(7)
  W5_SLOT_UNUSED(8)
  W5_SLOT_UNUSED(9)
  W5_SLOT_UNUSED(10)
  W5_SLOT_UNUSED(11)
  virtual int RegisterDriver(void* module, const char* name, int kind,
                             const wchar_t* description) = 0;                         // 12
  W5_SLOT_UNUSED(13)
  W5_SLOT_UNUSED(14)
  W5_SLOT_UNUSED(15)
  W5_SLOT_UNUSED(16)
  W5_SLOT_UNUSED(17)
  W5_SLOT_UNUSED(18)
  W5_SLOT_UNUSED(19)
  virtual class DRIVER3D* CreateDriver(const char* name) = 0;                         // 20
  W5_SLOT_UNUSED(21)
  W5_SLOT_UNUSED(22)
  W5_SLOT_UNUSED(23)
  W5_SLOT_UNUSED(24)
  W5_SLOT_UNUSED(25)
  W5_SLOT_UNUSED(26)
  W5_SLOT_UNUSED(27)
  W5_SLOT_UNUSED(28)
  W5_SLOT_UNUSED(29)
  W5_SLOT_UNUSED(30)
  W5_SLOT_UNUSED(31)
  W5_SLOT_UNUSED(32)
  W5_SLOT_UNUSED(33)
  W5_SLOT_UNUSED(34)
  W5_SLOT_UNUSED(35)
  W5_SLOT_UNUSED(36)
  W5_SLOT_UNUSED(37)
  W5_SLOT_UNUSED(38)
  W5_SLOT_UNUSED(39)
  W5_SLOT_UNUSED(40)
  W5_SLOT_UNUSED(41)
  W5_SLOT_UNUSED(42)
  W5_SLOT_UNUSED(43)
  W5_SLOT_UNUSED(44)
  W5_SLOT_UNUSED(45)
  W5_SLOT_UNUSED(46)
  W5_SLOT_UNUSED(47)
  W5_SLOT_UNUSED(48)
  W5_SLOT_UNUSED(49)
  W5_SLOT_UNUSED(50)
  W5_SLOT_UNUSED(51)
  W5_SLOT_UNUSED(52)
  W5_SLOT_UNUSED(53)
  W5_SLOT_UNUSED(54)
  W5_SLOT_UNUSED(55)
  W5_SLOT_UNUSED(56)
  W5_SLOT_UNUSED(57)
  W5_SLOT_UNUSED(58)
  W5_SLOT_UNUSED(59)
  W5_SLOT_UNUSED(60)
  W5_SLOT_UNUSED(61)
  W5_SLOT_UNUSED(62)
  W5_SLOT_UNUSED(63)
  virtual int Message(uint32_t level, const char* text) = 0;                          // 64
  W5_SLOT_UNUSED(65)
  W5_SLOT_UNUSED(66)
  W5_SLOT_UNUSED(67)
  W5_SLOT_UNUSED(68)
  W5_SLOT_UNUSED(69)
  virtual int32_t GetSetting(uint32_t section, const char* key, int32_t fallback) = 0;  // 70
  W5_SLOT_UNUSED(71)
  W5_SLOT_UNUSED(72)
  W5_SLOT_UNUSED(73)
  W5_SLOT_UNUSED(74)
  W5_SLOT_UNUSED(75)
  W5_SLOT_UNUSED(76)
  W5_SLOT_UNUSED(77)
  W5_SLOT_UNUSED(78)
  W5_SLOT_UNUSED(79)
  W5_SLOT_UNUSED(80)
  W5_SLOT_UNUSED(81)
  W5_SLOT_UNUSED(82)
  W5_SLOT_UNUSED(83)
  W5_SLOT_UNUSED(84)
  W5_SLOT_UNUSED(85)
  W5_SLOT_UNUSED(86)
  W5_SLOT_UNUSED(87)
  W5_SLOT_UNUSED(88)
  W5_SLOT_UNUSED(89)
  W5_SLOT_UNUSED(90)
  W5_SLOT_UNUSED(91)
  W5_SLOT_UNUSED(92)
  W5_SLOT_UNUSED(93)
  W5_SLOT_UNUSED(94)
  W5_SLOT_UNUSED(95)
  W5_SLOT_UNUSED(96)
  W5_SLOT_UNUSED(97)
  W5_SLOT_UNUSED(98)
  W5_SLOT_UNUSED(99)
  W5_SLOT_UNUSED(100)
  W5_SLOT_UNUSED(101)
  W5_SLOT_UNUSED(102)
  W5_SLOT_UNUSED(103)
  W5_SLOT_UNUSED(104)
  W5_SLOT_UNUSED(105)
  W5_SLOT_UNUSED(106)
  W5_SLOT_UNUSED(107)
  W5_SLOT_UNUSED(108)
  W5_SLOT_UNUSED(109)
  W5_SLOT_UNUSED(110)
  W5_SLOT_UNUSED(111)
  W5_SLOT_UNUSED(112)
  W5_SLOT_UNUSED(113)
  W5_SLOT_UNUSED(114)
  W5_SLOT_UNUSED(115)
  W5_SLOT_UNUSED(116)
  virtual int ShowMessage(uint32_t kind, const wchar_t* text) = 0;                    // 117
};

// ---------------------------------------------------------------------------
// The interface tree: w5_interface -> w5_EXTENSION -> w5_DRIVER -> DRIVER3D.

#pragma pack(push, 1)

class DRVSOFT_API w5_interface {
 public:
  w5_interface() : hostReserved(0), refCount(1) {}

  virtual void DeleteThis() = 0;      // 0
  virtual uint32_t AddRef();          // 1
  virtual uint32_t Release();         // 2

  uint32_t hostReserved;  // reserved for the host
  uint32_t refCount;      // a new object carries one reference for its creator
};

class DRVSOFT_API w5_EXTENSION : public w5_interface {
 public:
  virtual const char* GetInterfaceName() = 0;                                  // 3
  virtual uint32_t GetInterfaceVersion();                                      // 4
  virtual bool IsTypeOf(const char* name);                                     // 5
  virtual int SetParam(int code, uintptr_t value, w5_VALUETYPE type);          // 6
  virtual int GetParam(int code, uintptr_t value, w5_VALUETYPE type);          // 7
  virtual int QueryInfo(w5_XMLNODE* node, unsigned int flags);                 // 8
  virtual int Invoke(int code, w5_PARAM* params, w5_CONTEXT* context);         // 9
};

class DRVSOFT_API w5_DRIVER : public w5_EXTENSION {
 public:
  w5_DRIVER();

  virtual int Attach(GtkWidget* widget, w5_VIEWPORT* viewport, w5_DRIVER* other,
                     unsigned int flags) = 0;                                  // 10
  virtual int GetTextureData(w5_PICTURE* picture, int n) = 0;                  // 11
  virtual intptr_t GetDriverData(int code, uintptr_t arg) = 0;                 // 12
  virtual int GetCaps(int code) = 0;                                           // 13
  virtual int GetInfo(wchar_t* buffer, int code) = 0;                          // 14
  virtual int Config(GtkWidget* widget, w5_CONTEXT* context) = 0;              // 15
  virtual int QualifyForPlatform() = 0;                                        // 16
  virtual int PaintSolid(TOBJ3D* obj, const RENDER_SPEC* spec) = 0;            // 17
  virtual int PaintWired(TOBJ3D* obj, uint32_t color, unsigned int flags) = 0;  // 18
  virtual int SetMatrix(const MATRIX3D* m) = 0;                                // 19
  virtual void OffsetZ(int n) = 0;                                             // 20
  virtual int RenderPhase(RPHASE phase) = 0;                                   // 21
  virtual int PaintLines(TOBJ3D* obj) = 0;                                     // 22
  virtual void SetSize(int width, int height) = 0;                             // 23
  virtual void Clear(uint32_t colour) = 0;                                     // 24
  virtual int Present(GdkDrawable* drawable, tagRECT* rect) = 0;               // 25
  virtual int SetBkImage(TPicture* picture) = 0;                               // 26
  virtual int RenderLine(POINT3D* points, short count, uint32_t color) = 0;    // 27
  virtual int RenderFace(POINT3D* points, POINT3D* colors, short count, uint32_t color,
                         unsigned char flags) = 0;                             // 28
  virtual int RenderText(tagRECT& rect, const wchar_t* text, unsigned int flags) = 0;  // 29
  virtual void SetDynamicsUp(GtkWidget* widget) = 0;                           // 30
  virtual bool DynamicsValid(GtkWidget* widget) = 0;                           // 31
  virtual int DrawLine(GtkWidget* widget, POINT3D* a, POINT3D* b) = 0;         // 32

  GtkWidget* widget;       // the host's window widget
  TSCENE3D* scene;         // the scene taken from the viewport at attachment
  TPicture* bkImage;       // background picture; the driver holds one reference
  w5_VIEWPORT* viewport;   // the host viewport
  w5_CONTEXT* context;     // the host's progress context; only the host sets it
  int32_t width;           // frame width in pixels
  int32_t height;          // frame height in pixels
  uint32_t hostWords[2];   // reserved for the host
  float hostFloats[2];     // reserved for the host
  MATRIX3D matrix;         // the object-to-camera transform of the painters
  uint32_t hostTail;       // reserved for the host
};

#pragma pack(pop)

typedef void (*DRIVER_ErrorProc)(const char* text);
typedef uint32_t (*DRIVER_GetDataProc)(TSCENE3D* scene, uint32_t code);

class DRVSOFT_API DRIVER3D : public w5_DRIVER {
 public:
  DRIVER3D();

  uint32_t GetInterfaceVersion() override = 0;                                 // 4
  int SetBkImage(TPicture* picture) override;                                  // 26
  virtual void SetPos(int x, int y) = 0;                                       // 33
  virtual int PaintVertexes(TOBJ3D* obj, uint32_t color) = 0;                  // 34
  virtual int PaintPointed(TOBJ3D* obj, uint32_t color) = 0;                   // 35
  virtual int PaintPointed2(TOBJ3D* obj) = 0;                                  // 36
  virtual int PaintShadedPointed(TOBJ3D* obj) = 0;                             // 37
  virtual int PaintClipWired(TOBJ3D* obj, uint32_t color, unsigned int flags) = 0;  // 38
  virtual int PaintClipSolid(TOBJ3D* obj, const RENDER_SPEC* spec) = 0;        // 39
  virtual int PaintColorPoints(TOBJ3D* obj, POINT3D* points, int count,
                               uint32_t* colors) = 0;                          // 40
  virtual int LoadTexture(TPicture* picture, unsigned char load, int level,
                          unsigned char flag) = 0;                             // 41
  virtual int UpdateSubTexture(TPicture* picture, int level, int x, int y, int w, int h,
                               unsigned char flag) = 0;                        // 42
  virtual int Notify(DNOTIFY code, unsigned int arg) = 0;                      // 43
  virtual int SetImage(w5_PICTURE* picture) = 0;                               // 44
  virtual int PaintSprite(TSPRITE* sprite) = 0;                                // 45

  DRIVER_ErrorProc errorProc;      // stored for the host; the module never calls it
  DRIVER_GetDataProc getDataProc;  // stored for the host; the module never calls it
};

// Offsets a host relies on (the table pointer sits at offset 0). The classes are
// polymorphic, so offsetof is conditionally supported; GCC supports it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(w5_interface, hostReserved) == 8);
static_assert(offsetof(w5_interface, refCount) == 12);
static_assert(sizeof(w5_interface) == 16);
static_assert(sizeof(w5_EXTENSION) == 16);
static_assert(offsetof(w5_DRIVER, widget) == 16);
static_assert(offsetof(w5_DRIVER, scene) == 24);
static_assert(offsetof(w5_DRIVER, bkImage) == 32);
static_assert(offsetof(w5_DRIVER, viewport) == 40);
static_assert(offsetof(w5_DRIVER, context) == 48);
static_assert(offsetof(w5_DRIVER, width) == 56);
static_assert(offsetof(w5_DRIVER, height) == 60);
static_assert(offsetof(w5_DRIVER, hostWords) == 64);
static_assert(offsetof(w5_DRIVER, hostFloats) == 72);
static_assert(offsetof(w5_DRIVER, matrix) == 80);
static_assert(offsetof(w5_DRIVER, hostTail) == 208);
static_assert(sizeof(w5_DRIVER) == 212);
static_assert(offsetof(DRIVER3D, errorProc) == 216);
static_assert(offsetof(DRIVER3D, getDataProc) == 224);
static_assert(sizeof(DRIVER3D) == 232);
#pragma GCC diagnostic pop

// The callbacks DRIVER3D stores for the host.
DRVSOFT_API void DRIVER_Error(const char* text);
DRVSOFT_API uint32_t DRIVER_GetData(TSCENE3D* scene, uint32_t code);

// ---------------------------------------------------------------------------
// Module state.

// A critical section. The library creates no threads and is entered only from the
// host's thread, so entering and leaving do nothing; the calls mark where the
// shared raster state is guarded.
class CCritSec {
 public:
  CCritSec() : word(0) {}
  void Enter() {}
  void Leave() {}

 private:
  // The lock's word: nothing reads it, but the host's layout of the framework
  // locks gives each one four bytes, so it stays (and is marked unused for the
  // compilers that warn about a private field nobody reads).
  [[maybe_unused]] uint32_t word;
};
static_assert(sizeof(CCritSec) == 4);

extern w5_API* api;          // the host's service object, from message 0x1001
extern void* hInstance;      // the module handle the host passed
extern uint32_t w5_language; // the host's language for localised strings

extern CCritSec lockRender;  // guards the active raster state
extern CCritSec lockTesselate, lockBase, lockTMP, lockQUEUE;

// The driver's display name, under which the host creates it.
inline constexpr const char kDriverName[] = "Veltrascope (Z Buffer)";
inline constexpr uint32_t kInterfaceVersion = 145;

// ASCII case-insensitive equality of two zero-terminated strings.
bool AsciiEqualNoCase(const char* a, const char* b);

extern "C" DRVSOFT_API intptr_t W5DLLFunc(uint32_t message, intptr_t param1, intptr_t param2);

DRVSOFT_API void InitRender();
DRVSOFT_API void DoneRender();

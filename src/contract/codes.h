// Numbers that cross between host and driver: the entry function's messages, the
// driver-data and capability codes, and the flags of the wireframe painters.
#pragma once

#include <cstdint>

// Messages of the entry function W5DLLFunc.
inline constexpr uint32_t kMessageInitialise = 0x1001;        // param1: the service object
inline constexpr uint32_t kMessageShutDown = 0x1002;
inline constexpr uint32_t kMessageInterfaceVersion = 0x1010;  // answers kInterfaceVersion
inline constexpr uint32_t kMessageProgramVersion = 0x1020;
inline constexpr uint32_t kMessageLocalisedName = 0x1021;
inline constexpr uint32_t kMessageCreateDriver = 0x10002;     // param1: the driver's name

// The answer to kMessageInitialise when the module took the service object.
inline constexpr intptr_t kInitialised = 5;

// Codes of w5_DRIVER::GetDriverData. The colour buffer's rows are bottom-up, each
// padded to four bytes; the depth buffer's rows are top-down.
inline constexpr int kDriverDataWidth = 100;         // frame width in pixels
inline constexpr int kDriverDataHeight = 101;        // frame height in pixels
inline constexpr int kDriverDataColorBits = 102;     // address of the colour buffer
inline constexpr int kDriverDataColorSize = 103;     // its size in bytes
inline constexpr int kDriverDataDepthBits = 104;     // address of the depth buffer
inline constexpr int kDriverDataDepthSize = 105;     // its size in bytes
inline constexpr int kDriverDataDepthPitch = 106;    // bytes per depth row
inline constexpr int kDriverDataDepthRow = 107;      // arg: the row; its address, or 0
inline constexpr int kDriverDataSetPresentAtPos = 108;  // arg: nonzero presents at SetPos
inline constexpr int kDriverDataPresentAtPos = 109;

// A host setting beyond the design, read through GetSetting like the others: the
// threads a frame is drawn on, in horizontal bands, with the bytes of one thread.
// Unset, 0 or 1: the caller's thread alone, and the library starts no thread.
inline constexpr char kSettingThreads[] = "Render\\ZB\\Threads";

// Codes of w5_DRIVER::GetCaps.
// 1 when a frame size was set but its buffers could not be had, else 0.
inline constexpr int kCapsFrameMissing = 11;

// Flags of PaintWired and PaintClipWired.
inline constexpr unsigned kWireTriangleColors = 0x01;  // each edge in its triangle's colour
inline constexpr unsigned kWireMarkedOnly = 0x04;      // only triangles with edge-flag bit 5
inline constexpr unsigned kWireCoplanar = 0x08;        // lines over faces, pulled towards the eye
inline constexpr unsigned kWireKindOnly = 0x10;        // only edges of a drawn kind
inline constexpr unsigned kWireSettingsWidth = 0x20;   // the scene settings' line width

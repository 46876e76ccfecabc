// The host's chunked stream, reached by slot position. The geometry library saves
// and loads points and matrices through it; how chunks are framed and how bytes
// are ordered on the medium is the stream's own business.
#pragma once

#include <cstdint>

#include "geometry/abi.h"

// Abstract interface that carries points and matrices as words, floats and raw arrays, with each
// call dispatched by its place in the vtable. A save with a nonzero tag puts its writes between
// BeginChunk and EndChunk. A matrix load reads the mask word first, then uses the chunk size to
// choose the element width.
class w5_STREAM {
 public:
  // Placeholders hold the numbering: removing or reordering one shifts every later method to
  // another slot.
  W5_SLOT_UNUSED(0)
  W5_SLOT_UNUSED(1)
  W5_SLOT_UNUSED(2)
  W5_SLOT_UNUSED(3)
  W5_SLOT_UNUSED(4)
  W5_SLOT_UNUSED(5)
  W5_SLOT_UNUSED(6)
  W5_SLOT_UNUSED(7)
  W5_SLOT_UNUSED(8)
  W5_SLOT_UNUSED(9)
  W5_SLOT_UNUSED(10)
  W5_SLOT_UNUSED(11)
  W5_SLOT_UNUSED(12)
  W5_SLOT_UNUSED(13)
  W5_SLOT_UNUSED(14)
  W5_SLOT_UNUSED(15)
  W5_SLOT_UNUSED(16)
  W5_SLOT_UNUSED(17)
  W5_SLOT_UNUSED(18)
  W5_SLOT_UNUSED(19)
  W5_SLOT_UNUSED(20)
  W5_SLOT_UNUSED(21)
  W5_SLOT_UNUSED(22)
  W5_SLOT_UNUSED(23)
  virtual void WriteWord(uint16_t value) = 0;                                  // 24
  virtual uint16_t ReadWord() = 0;                                             // 25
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
  virtual void BeginChunk(uint16_t tag) = 0;                                   // 39
  virtual void EndChunk() = 0;                                                 // 40
  // Must count the whole chunk, including the mask already read: with three mask bits set, 14
  // means floats and 26 or more means doubles.
  virtual uint32_t ChunkSize() = 0;                                            // 41
  W5_SLOT_UNUSED(42)
  W5_SLOT_UNUSED(43)
  W5_SLOT_UNUSED(44)
  virtual int ReadArray(void* destination, uint32_t count, uint32_t size) = 0;  // 45
  // Callers test only the low byte of the result, so 256 would count as failure.
  virtual int WriteArray(const void* source, uint32_t count, uint32_t size) = 0;  // 46
  W5_SLOT_UNUSED(47)
  W5_SLOT_UNUSED(48)
  W5_SLOT_UNUSED(49)
  W5_SLOT_UNUSED(50)
  W5_SLOT_UNUSED(51)
  W5_SLOT_UNUSED(52)
  W5_SLOT_UNUSED(53)
  virtual void WriteFloat(float value) = 0;                                    // 54
  virtual float ReadFloat() = 0;                                               // 55
};

// The two tools of the binary contract that every folder uses: the export macro
// and the placeholder for slots a class reaches by position but never calls.
#pragma once

// Marks what the plug-in exports: the entry function, the framework functions,
// the geometry library and the exported data. Everything else stays hidden.
#define DRVSOFT_API __attribute__((visibility("default")))

#define DRVSOFT_CAT_(a, b) a##b
#define DRVSOFT_CAT(a, b) DRVSOFT_CAT_(a, b)

// W5_SLOT_UNUSED(n) declares the unused virtual slot n of a class reached by slot
// position. The slot keeps its place in the table; calling it does nothing.
#define W5_SLOT_UNUSED(n) \
  virtual void DRVSOFT_CAT(unusedSlot, n)() {}

// Reference counting of the host's own objects (pictures). The base class is the
// interface both sides share; the plug-in has its own copy of these two members
// for the objects it makes, and a host, which never links the plug-in's code,
// brings this one.
#include "contract/interface.h"

uint32_t w5_interface::AddRef() { return ++refCount; }

uint32_t w5_interface::Release() {
  const uint32_t left = --refCount;
  if (left == 0) DeleteThis();
  return left;
}

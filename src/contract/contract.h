// What a host compiles against: the interface classes and the host's service
// object, the scene and host records, the screen and line vertex records, the
// codes and flags that cross between host and driver, and the framework functions
// the plug-in exports. With the geometry library's headers, nothing else is needed.
#pragma once

#include "contract/codes.h"
#include "contract/framework.h"
#include "contract/interface.h"
#include "contract/records.h"
#include "contract/vertex.h"

// On Windows the kernel's calls are the system's own. Callers include kernel.h.
#pragma once

#include "wintypes.h"

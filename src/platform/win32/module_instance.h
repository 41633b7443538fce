// The module's own instance handle, which the Win32 side needs to find the
// dialog template among the module's resources.
#pragma once

#include <windows.h>

HINSTANCE Win32ModuleInstance();

// The module's own instance handle, which the Win32 side needs to find the
// dialog template among the module's resources; and the kept handle of
// the settings folder's last watch, closed when the module is unloaded.
#pragma once

#include <windows.h>

HINSTANCE Win32ModuleInstance();
void Win32CloseKeptWatch();

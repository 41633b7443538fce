// Loads the module DLL and binds its exports by name, as a host does.
#pragma once

#include <winsock2.h> // before windows.h, which would bring the old one
#include <windows.h>

#include "RcModule.h"

struct LoadedModule {
  HMODULE handle = nullptr;
  RcGetInfoFn getInfo = nullptr;
  RcShowDialogFn showDialog = nullptr;
  RcStartFn start = nullptr;
  RcStopFn stop = nullptr;
};

// Loads the DLL at path and binds its four exports by name; false (with a
// message) when the DLL or an export is missing.
bool LoadModule(const char *path);
void UnloadModule();
// The module loaded by LoadModule.
const LoadedModule &Module();
// The path LoadModule was given.
const char *ModulePath();
// RcGetInfo with a record of the contract's size naming the host's window
// and settings file (none when settingsPath is null); returns its result.
RcBool HandOver(HWND notifyWindow, const wchar_t *settingsPath);

// Loads the module DLL named on the test program's command line and binds
// its exports by name, as a host does.
#pragma once

#include <winsock2.h> // before windows.h, which would bring the old one
#include <windows.h>

#include <string>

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
// The DLL's path as given on the command line.
const char *ModulePath();
// A fresh empty directory for one test's files, under the system temp dir.
std::string TestDirectory(const char *name);
// The whole content of a file, or "" when it does not exist.
std::string ReadFileText(const std::string &path);
void WriteFileText(const std::string &path, const std::string &text);
// path as the UTF-16 text a host hands over.
std::wstring Wide(const std::string &path);

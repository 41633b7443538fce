// The loaded module's image read in place, for the tests that check what a
// host relies on in it: its headers, the data an RVA points at, the DLLs it
// imports, and its file's version block.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "module_loader.h"

// The headers of the loaded image, of the program's own width.
inline const IMAGE_NT_HEADERS *ModuleHeaders() {
  const BYTE *base = reinterpret_cast<const BYTE *>(Module().handle);
  const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
}

template <typename T> const T *ModuleAt(DWORD rva) {
  return reinterpret_cast<const T *>(
      reinterpret_cast<const BYTE *>(Module().handle) + rva);
}

// The names of the DLLs the image imports, in upper case, in its order.
inline std::vector<std::string> ModuleImports() {
  const IMAGE_DATA_DIRECTORY &dir =
      ModuleHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> names;
  for (const IMAGE_IMPORT_DESCRIPTOR *d =
           ModuleAt<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress);
       d->Name != 0; ++d) {
    std::string name = ModuleAt<char>(d->Name);
    for (char &c : name) c = static_cast<char>(toupper(c));
    names.push_back(name);
  }
  return names;
}

// The DLLs the module may import: the system's own, nothing it would have
// to bring along.
inline const std::set<std::string> &SystemLibraries() {
  static const std::set<std::string> names = {"KERNEL32.DLL", "USER32.DLL",
                                              "WS2_32.DLL", "MSVCRT.DLL"};
  return names;
}

// The version block of the module's file, whole; empty when it has none.
inline std::vector<char> ModuleVersionBlock() {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(ModulePath(), &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoA(ModulePath(), 0, size, block.data()))
    block.clear();
  return block;
}

// The block's fixed part, or null.
inline const VS_FIXEDFILEINFO *FixedVersion(const std::vector<char> &block) {
  void *fixed = nullptr;
  UINT length = 0;
  if (block.empty() || !VerQueryValueA(block.data(), "\\", &fixed, &length))
    return nullptr;
  return static_cast<const VS_FIXEDFILEINFO *>(fixed);
}

// One of the block's US English strings, such as "FileVersion", or null.
inline const char *VersionString(const std::vector<char> &block,
                                 const char *key) {
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
  void *text = nullptr;
  UINT length = 0;
  if (block.empty() ||
      !VerQueryValueA(block.data(), path.c_str(), &text, &length))
    return nullptr;
  return static_cast<const char *>(text);
}

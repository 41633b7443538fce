// The loaded module's image read in place, for the tests that check what a
// host relies on in it: its headers, the data an RVA points at, and the
// DLLs it imports.
#pragma once

#include <windows.h>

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

// Loads the module as a host does: by path, its exports bound by name.
#include "module_loader.h"

#include <stdio.h>

namespace {
LoadedModule gLoaded;
const char *gPath = nullptr;
} // namespace

const LoadedModule &Module() { return gLoaded; }
const char *ModulePath() { return gPath; }

// Gives null for a missing export; LoadModule checks all four after binding.
template <typename Fn> Fn Bind(HMODULE module, const char *name) {
  return reinterpret_cast<Fn>(
      reinterpret_cast<void *>(GetProcAddress(module, name)));
}

bool LoadModule(const char *path) {
  // Only the pointer is kept, so the caller's text must live as long as ModulePath is used. It
  // stays set when loading fails.
  gPath = path;
  gLoaded.handle = LoadLibraryA(path);
  if (gLoaded.handle == nullptr) {
    fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
    return false;
  }
  gLoaded.getInfo = Bind<RcGetInfoFn>(gLoaded.handle, "RcGetInfo");
  gLoaded.showDialog = Bind<RcShowDialogFn>(gLoaded.handle, "RcShowDialog");
  gLoaded.start = Bind<RcStartFn>(gLoaded.handle, "RcStart");
  gLoaded.stop = Bind<RcStopFn>(gLoaded.handle, "RcStop");
  if (gLoaded.getInfo == nullptr || gLoaded.showDialog == nullptr ||
      gLoaded.start == nullptr || gLoaded.stop == nullptr) {
    fprintf(stderr, "%s lacks one of the four exports\n", path);
    // Leaves no half-bound module behind: the caller gets either all four exports or none.
    UnloadModule();
    return false;
  }
  return true;
}

void UnloadModule() {
  if (gLoaded.handle != nullptr) FreeLibrary(gLoaded.handle);
  // The function pointers lead into the freed image, so they are cleared together with the handle.
  gLoaded = LoadedModule();
}

// LoadModule must have succeeded before, as the call goes straight through the bound pointer.
RcBool HandOver(HWND notifyWindow, const wchar_t *settingsPath) {
  RcModuleInfo info = {};
  info.cbSize = sizeof info;
  info.hwndNotify = notifyWindow;
  info.settingsPath = settingsPath;
  return gLoaded.getInfo(&info);
}

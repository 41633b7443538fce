// RcGetInfo: the host hands over its window and settings path and receives
// the module's display name.
#include <string.h>

#include "RcModule.h"
#include "interface/module_record.h"

namespace {
const char kDisplayName[] = "Quorvel client";
}

extern "C" RcBool RC_CALL RcGetInfo(RcModuleInfo *info) {
  if (info == nullptr || info->cbSize < RC_MODULE_INFO_SIZE) return 0;
  // Under the lock: a start on another thread must not read a path that is
  // half written.
  PlatModuleLock();
  // A window not the host's is refused here, at start and at every use:
  // nothing is posted to it, as if no window had been given.
  PlatWindow window = info->hwndNotify;
  const bool refused = WindowNotTheHosts(window);
  gModule.output.refusedWindow.store(refused ? window : nullptr);
  gModule.output.window.store(refused ? nullptr : window);
  if (info->settingsPath != nullptr) {
    // The path is kept as the host's UTF-16, not converted to the ANSI code
    // page, which cannot spell every folder name. A path that does not fit
    // is refused whole: a cut-off path would send the host's settings into
    // some other file. The earlier path then stays in force.
    const PlatWideChar *path =
        reinterpret_cast<const PlatWideChar *>(info->settingsPath);
    size_t length = 0;
    while (length < kSettingsPathSize && path[length] != 0) ++length;
    if (length < kSettingsPathSize)
      memcpy(gModule.settingsFile, path, (length + 1) * sizeof *path);
  }
  PlatModuleUnlock();
  // Only the name and its NUL are written; the rest of displayName is the
  // host's.
  for (size_t i = 0; i < sizeof kDisplayName; ++i)
    info->displayName[i] = static_cast<RcWideChar>(kDisplayName[i]);
  return 1;
}

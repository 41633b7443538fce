// Module-wide state: one set per loaded module.
#pragma once

#include <atomic>

#include "client/rc_client.h"
#include "platform/platform.h"

static const uint32_t kSettingsPathSize = 260;

struct ModuleState {
  // The host's window for button messages (RcGetInfo writes it, the worker
  // reads it for every post).
  std::atomic<PlatWindow> notifyWindow;
  // ANSI path of the host's INI file; always NUL-terminated.
  char settingsFile[kSettingsPathSize];
  // The one client, or null. The worker and the dialog reach the client
  // only through this.
  std::atomic<RcClient *> currentClient;
  PlatInstance moduleInstance;
  // The temporary client of an options dialog opened with no client
  // running, while that dialog is open. RcStart and RcStop leave it alone.
  RcClient *dialogClient;
};

extern ModuleState gModule;

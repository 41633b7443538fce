// The module-wide record: what outlives a client, one per loaded module.
// Only the exports read it; every layer below gets what it needs from it
// as arguments.
#pragma once

#include "client/rc_client.h"
#include "connection/connection_worker.h"
#include "presses/dispatch.h"
#include "settings/settings_store.h"

struct ModuleRecord {
  // The host's INI path as the host gave it, UTF-16; always NUL-terminated.
  PlatWideChar settingsFile[kSettingsPathSize];
  // The one client, or null. Read and written under the module lock.
  RcClient *currentClient;
  // The temporary client of an options dialog opened with no client
  // running, while that dialog is open. RcStart and RcStop leave it alone.
  RcClient *dialogClient;
  // The client an open options dialog shows (null: no dialog open), and
  // that client once RcStop has stopped it meanwhile: it is destroyed when
  // the dialog closes, not under the dialog's feet.
  RcClient *dialogShows;
  RcClient *destroyAfterDialog;
  // The running client's worker and where its buttons go (the host's
  // window, which RcGetInfo sets, and the repeat filter's state).
  WorkerContext worker;
  ButtonOutput output;
  // This load's posted names: the index here, the text in a block of the
  // process that outlives the module (taken at the first start).
  NameStore names;
  // Lookups may outlive the client that began them.
  LookupPool lookups;
};

// All zero at load: no path, no client, no window, a fresh filter.
extern ModuleRecord gModule;

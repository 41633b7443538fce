// Map: the Test's own client (its settings from the file, then the fields'
// values; an output that posts nothing, with a name store of its own) and
// its stop; the hooks the live view calls; the dialog.
#include "lifecycle/dialog_source.h"

#include <stdlib.h>
#include <string.h>

#include "lifecycle/client_lifecycle.h"
#include "settings/settings_store.h"
#include "ui/options_dialog.h"

namespace {

// A Test's client with all it runs on, made whole and freed whole. Its
// names are kept in a store of its own over text of its own, which goes
// with it: a Test posts nothing, so no name of its server ever needs to
// outlive it (and the process's memory for names is not spent on it).
struct TestRun {
  RcClient *client;
  WorkerContext worker;
  ButtonOutput output;
  NameStore names;
  char namesText[kNameStoreBytes];
};

struct DialogHooks {
  const DialogSource *source;
  const PlatWideChar *settingsPath;
  TestRun *test;
};

RcClient *Current(void *context) {
  const DialogHooks &hooks = *static_cast<const DialogHooks *>(context);
  if (hooks.source->temporary) return nullptr;
  return *hooks.source->current;
}

void StopTest(void *context) {
  DialogHooks &hooks = *static_cast<DialogHooks *>(context);
  TestRun *run = hooks.test;
  if (run == nullptr) return;
  hooks.test = nullptr;
  // A worker that was killed but not seen to end may still use what it
  // ran on: that is left to it, a leak rather than memory freed under it.
  if (!StopClient(run->client)) return;
  DestroyClient(run->client);
  free(run);
}

RcClient *StartTest(void *context, const char *host, int32_t port,
                    int32_t delay1, int32_t delay2) {
  DialogHooks &hooks = *static_cast<DialogHooks *>(context);
  StopTest(context);
  // calloc: an all-zero output and store are empty ones.
  TestRun *run = static_cast<TestRun *>(calloc(1, sizeof(TestRun)));
  if (run == nullptr) return nullptr;
  run->client = CreateClient();
  if (run->client == nullptr) {
    free(run);
    return nullptr;
  }
  RcClient *client = run->client;
  // The press options and the trace as the file has them; the server and
  // the delays as the fields have them, unsaved.
  Settings &settings = client->settings;
  LoadSettings(&settings, hooks.settingsPath);
  strncpy(settings.host, host, sizeof settings.host - 1);
  settings.host[sizeof settings.host - 1] = '\0';
  settings.port = port;
  settings.delay1 = delay1;
  settings.delay2 = delay2;
  run->output.dryRun = true;
  run->output.watched.store(true);
  NameStoreOver(run->names, run->namesText);
  run->output.names = &run->names;
  run->worker.output = &run->output;
  run->worker.lookups = hooks.source->lookups;
  RunClient(client, &run->worker, hooks.settingsPath);
  hooks.test = run;
  return client;
}

// The four values the dialog opens with. A temporary client's are its own.
// A running client's Host and Port as the file now has them (the worker
// may not have read an edit yet), and its delays as in force, from what
// its worker publishes. False when there is no memory for the copy.
bool FieldsToOpenWith(const RcClient &client, const PlatWideChar *path,
                      const DialogSource &source, StoredSettings *fields) {
  const Settings *settings = &client.settings;
  Settings *published = nullptr;
  if (!source.temporary) {
    // A few dozen KiB: the heap, not the host's stack.
    published = static_cast<Settings *>(calloc(1, sizeof(Settings)));
    if (published == nullptr) return false;
    if (!ReadPublishedSettings(client.published, published))
      SetDefaultSettings(published);
    settings = published;
  }
  memcpy(fields->host, settings->host, sizeof fields->host);
  fields->port = settings->port;
  fields->delay1 = settings->delay1;
  fields->delay2 = settings->delay2;
  free(published);
  if (!source.temporary) ReadShownServer(fields, path);
  return true;
}

} // namespace

bool ShowOptions(RcClient *client, const PlatWideChar *settingsPath,
                 PlatWindow parent, const DialogSource &source) {
  OptionsDialog options = {client, settingsPath, {}, !source.temporary,
                           false, nullptr,
                           source.temporary ? nullptr : source.current};
  if (!FieldsToOpenWith(*client, settingsPath, source, &options.opening))
    return false;
  DialogHooks hooks = {&source, settingsPath, nullptr};
  ViewHooks live = {&hooks, Current, source.temporary, StartTest, StopTest};
  // The view's record is a few KiB: the heap, not the host's stack.
  DialogView *view = static_cast<DialogView *>(calloc(1, sizeof(DialogView)));
  if (view != nullptr) {
    view->hooks = &live;
    view->settingsPath = settingsPath;
  }
  options.live = view;
  source.watched->store(true);
  const bool shown = ShowOptionsDialog(parent, &options);
  source.watched->store(false);
  StopTest(&hooks);
  free(view);
  return shown;
}

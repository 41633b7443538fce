// Map: the settings read for a change (bad values and a server that is none
// keep what is in force); the comparison, key by key.
#include "settings/settings_change.h"

#include <stdio.h>
#include <string.h>

#include "settings/settings_keys.h"
#include "settings/settings_store.h"

void LoadChangedSettings(Settings *loaded, const SettingsSection &section,
                         const Settings &inForce) {
  // Loading begins from the defaults again, so a key taken out of the file goes back to its
  // default; inForce stands in only for bad values.
  LoadSettings(loaded, SettingsSource{section, &inForce, nullptr});
  if (ChooseServer(loaded)) return;
  // Only the chosen server is put back; host and port stay as they were loaded, and the note shows
  // them beside the server kept.
  loaded->server = inForce.server;
  Note(loaded, "Host \"%.*s\" and Port %d give no server: %.*s port %u stays "
       "in force", kShownValue, loaded->host, loaded->port, kShownValue,
       loaded->server.host, loaded->server.port);
}

void CompareSettings(const Settings &inForce, const Settings &loaded,
                     const SettingsSection &before,
                     const SettingsSection &after, SettingsChange *change) {
  *change = SettingsChange{};
  const KeyPair pair = {inForce, loaded, before, after};
  for (uint32_t i = 0; i < kSettingsKeyCount; ++i) {
    const SettingsKey &row = kSettingsKeys[i];
    // A row reports a difference by raising count, so comparing it before and after the call tells
    // whether this row found one.
    const uint32_t count = change->count;
    row.compare(pair, row.name, change);
    if (row.press && change->count != count) change->press = true;
  }
  // With count 7 and shown 5 the text ends in ", and 2 more"; snprintf cuts this to the room left.
  if (change->count > change->shown) {
    const size_t used = strlen(change->text);
    snprintf(change->text + used, sizeof change->text - used, ", and %u more",
             change->count - change->shown);
  }
}

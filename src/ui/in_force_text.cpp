// Map: the cause of a connection not up and what to check; how long and
// how many attempts; the settings in force in words, from the table of
// keys.
#include "ui/in_force_text.h"

#include <stdio.h>
#include <string.h>

#include "client/append_text.h"
#include "client/ticks.h"
#include "connection/machine_state.h"
#include "settings/settings_keys.h"

namespace {

const uint32_t kErrorRefused = 10061;     // WSAECONNREFUSED
const uint32_t kWordsSize = 160;


struct Hint {
  const char *likeliest;
  const char *check;
};

// The likeliest cause of why, and what a user checks for it; null words
// for a state that needs none (on its way, or ended on purpose).
Hint HintFor(const StatusSnapshot &s) {
  switch (s.why) {
  case kWhyConnectFailed:
    if (s.error == kErrorRefused)
      return {"the event server is not running, or listens on another port",
              "is the event server running? is the port right?"};
    return {"the address cannot be reached",
            "is the host right? is that machine on and on the network?"};
  case kWhyConnectTimedOut:
    return {"the machine at that address does not answer (off, or a "
            "firewall drops the connection)",
            "is the host right? does its firewall let the port through?"};
  case kWhyLookupFailed:
  case kWhyLookupTimedOut:
    return {"the host's name is not known to the name service",
            "is the host's name spelt right? would its address do?"};
  case kWhyLookupBusy:
    return {"the name service is slow to answer",
            "is the network up? would the host's address do?"};
  case kWhyClosed:
  case kWhyLost:
    return {"the event server ended the connection, or the network dropped "
            "it", "is the event server still running?"};
  case kWhySocket:
  case kWhyLibrary:
    return {"the system's network is not available", "is the network up?"};
  default:
    return {nullptr, nullptr};
  }
}

// A key's value in force in the table's own words.
void Show(const Settings &s, const char *key, char *out, size_t size) {
  const SettingsKey *row = FindSettingsKey(key);
  if (row == nullptr) {
    snprintf(out, size, "?");
    return;
  }
  row->show(s, out, size);
}

} // namespace

void FormatDownHint(const StatusSnapshot &s, uint32_t nowTick, char *out,
                    size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  if (s.phase == kStatusConnected || s.phase == kStatusEnded) return;
  // Down since the drop (its pause before its next try) or the start.
  const uint32_t since =
      s.everUp ? s.droppedTryAt - kReconnectPauseMs : s.startedAt;
  const uint32_t ms = Before(nowTick, since) ? 0 : nowTick - since;
  AppendText(out, size, "Not connected for %u s", (ms + 500) / 1000);
  if (s.failedRounds != 0)
    AppendText(out, size, ", %u attempt%s failed", s.failedRounds,
           s.failedRounds == 1 ? "" : "s");
  const Hint hint = s.phase == kStatusWaiting ? HintFor(s) : Hint{};
  if (hint.likeliest != nullptr)
    AppendText(out, size, ". Likeliest: %s. Check: %s", hint.likeliest,
           hint.check);
  else
    AppendText(out, size, ".");
}

void FormatInForce(const Settings *s, const char *filePath, char *out,
                   size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  AppendText(out, size, "Settings file: %s", filePath);
  if (s == nullptr) {
    AppendText(out, size, " (nothing is in force until the host starts the "
           "module).");
    return;
  }
  char words[kWordsSize];
  Show(*s, "Trace", words, sizeof words);
  if (s->tracePath[0] != 0)
    AppendText(out, size, ". Trace: written to %s.", words);
  else
    AppendText(out, size, ". Trace: not written (no Trace key).");
  const uint32_t holds = s->press.holdCount;
  if (holds == 0) {
    AppendText(out, size, " Hold keys: none.");
    return;
  }
  AppendText(out, size, " Hold keys: %u", holds);
  Show(*s, "LongPress.", words, sizeof words);
  if (strcmp(words, "none") != 0) AppendText(out, size, "; LongPress %s", words);
  Show(*s, "Release", words, sizeof words);
  if (strcmp(words, "none") != 0) AppendText(out, size, "; Release %s", words);
  Show(*s, "ReleaseGapFirst", words, sizeof words);
  AppendText(out, size, "; a press ends %s after its first line", words);
  Show(*s, "ReleaseGap", words, sizeof words);
  AppendText(out, size, ", %s after a repeat.", words);
}

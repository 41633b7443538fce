// The words of each key: what changed between the settings in force and a
// change of them (one item of the trace's "settings changed:" line each),
// and a key's value in force (the replay tool's print). The table of keys
// (settings_keys.h) names one of each per key.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "client/settings_value.h"
#include "settings/section_reader.h"

// Room for the changes of one trace line, its NUL included.
static const uint32_t kChangeTextSize = 200;

struct SettingsChange {
  uint32_t count; // the changes found (those past the text's room too)
  uint32_t shown; // those in text
  bool server;    // the server chosen is another one: reconnect
  bool press;     // a press option changed
  // "Delay1 1000 -> 600, LongPress.KEY_OK added"
  char text[kChangeTextSize];
};

// The settings in force and a change of them, with the sections each was
// read from.
struct KeyPair {
  const Settings &before;
  const Settings &after;
  const SettingsSection &beforeText;
  const SettingsSection &afterText;
};

// Adds what changed of key (its name, or a per-button family's prefix)
// from pair.before to pair.after.
typedef void (*KeyCompare)(const KeyPair &pair, const char *key,
                           SettingsChange *change);
// The value of key in force, in words ("1000 ms", "KEY_A, KEY_B", "none").
typedef void (*KeyShow)(const Settings &settings, char *out, size_t size);

// Adds one change to the text; one that no longer fits is counted.
void AddChange(SettingsChange *change, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Host and Port: the server chosen (127.1 is 127.0.0.1), once for both.
void CompareServer(const KeyPair &pair, const char *key, SettingsChange *change);
void CompareNothing(const KeyPair &pair, const char *key, SettingsChange *change);
void CompareDelay1(const KeyPair &pair, const char *key, SettingsChange *change);
void CompareDelay2(const KeyPair &pair, const char *key, SettingsChange *change);
void CompareNewPress(const KeyPair &pair, const char *key,
                     SettingsChange *change);
void CompareRemotes(const KeyPair &pair, const char *key,
                    SettingsChange *change);
void CompareNoRepeat(const KeyPair &pair, const char *key,
                     SettingsChange *change);
void CompareButtonDelay1(const KeyPair &pair, const char *key,
                         SettingsChange *change);
void CompareButtonDelay2(const KeyPair &pair, const char *key,
                         SettingsChange *change);
void CompareLongPress(const KeyPair &pair, const char *key,
                      SettingsChange *change);
void CompareRelease(const KeyPair &pair, const char *key,
                    SettingsChange *change);
void CompareGapFirst(const KeyPair &pair, const char *key,
                     SettingsChange *change);
void CompareGap(const KeyPair &pair, const char *key, SettingsChange *change);
void CompareLongSuffix(const KeyPair &pair, const char *key,
                       SettingsChange *change);
void CompareReleaseSuffix(const KeyPair &pair, const char *key,
                          SettingsChange *change);
// The Trace key as the sections have it: its path counts from the next
// start.
void CompareTrace(const KeyPair &pair, const char *key, SettingsChange *change);

void ShowHost(const Settings &settings, char *out, size_t size);
void ShowPort(const Settings &settings, char *out, size_t size);
void ShowFailBack(const Settings &settings, char *out, size_t size);
void ShowDelay1(const Settings &settings, char *out, size_t size);
void ShowDelay2(const Settings &settings, char *out, size_t size);
void ShowNewPress(const Settings &settings, char *out, size_t size);
void ShowRemotes(const Settings &settings, char *out, size_t size);
void ShowNoRepeat(const Settings &settings, char *out, size_t size);
void ShowButtonDelay1(const Settings &settings, char *out, size_t size);
void ShowButtonDelay2(const Settings &settings, char *out, size_t size);
void ShowLongPress(const Settings &settings, char *out, size_t size);
void ShowRelease(const Settings &settings, char *out, size_t size);
void ShowGapFirst(const Settings &settings, char *out, size_t size);
void ShowGap(const Settings &settings, char *out, size_t size);
void ShowLongSuffix(const Settings &settings, char *out, size_t size);
void ShowReleaseSuffix(const Settings &settings, char *out, size_t size);
void ShowTrace(const Settings &settings, char *out, size_t size);

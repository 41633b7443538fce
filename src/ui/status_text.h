// The words of the options dialog's live view: the status line from where
// the connection stands, and a row for each line heard, with its verdict
// in the words the replay tool uses. Plain text out of a snapshot of the
// status record, with no OS call, so the tests read it as the user does.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "client/status_record.h"
#include "client/press_options.h"
#include "platform/platform.h"

// What the status line is about.
enum StatusSubject : uint32_t {
  kSubjectNone,    // no client runs: the host has not started the module
  kSubjectClient,  // the host's running client
  kSubjectTest,    // the dialog's own Test, which posts nothing
};

// What the words need beside the snapshot: the server the client chose,
// what it knew at start, and the time now as a tick count and on the wall
// clock (the record keeps tick counts only).
struct StatusContext {
  StatusSubject subject;
  const char *serverHost; // as the client chose it
  uint16_t serverPort;
  bool windowMissingAtStart; // the host's window was no window at start
  bool workerIdle;           // the client is idle: it has no worker
  uint32_t nowTick;
  PlatLocalTime now;
  bool settingsUnwatched; // the worker does not watch the settings file
};

// The settings a row's verdict names: the delays in force and the press
// options of the client whose lines they were.
struct RowContext {
  const PressOptions *press;
  int32_t delay1, delay2;
  uint32_t nowTick;
  PlatLocalTime now;
  bool postsNothing; // the lines are a Test's, which posts nothing
};

// Enough for the longest status and row.
static const uint32_t kStatusTextSize = 512;
static const uint32_t kRowTextSize = 256;

void FormatStatus(const StatusSnapshot &snapshot, const StatusContext &context,
                  char *out, size_t size);
// The row: time, button, repeat count (in decimal), remote and verdict,
// parted by tabs.
// The words a row of lines and a row of presses begin with: the clock time
// of tick count at, and its button and remote as CleanBytes gives them.
struct RowStart {
  char clock[9];
  char name[kStatusNameBytes + 4];
  char remote[kStatusRemoteBytes + 4];
};
void FormatRowStart(uint32_t at, const char *name, uint32_t nameLength,
                    const char *remote, uint32_t remoteLength,
                    const RowContext &context, RowStart *out);
void FormatRow(const StatusRow &row, const RowContext &context, char *out,
               size_t size);
// The verdict alone ("posted", "dropped: too soon after the first press
// (Delay1 1000 ms)", ...).
void FormatVerdict(const StatusRow &row, const RowContext &context, char *out,
                   size_t size);
// What the line a dropped line came too soon after was, where the press
// it belongs to tells: the time rule counts from the last line passed on.
enum PassedBefore : uint32_t {
  kPassedUnknown,      // no press to tell (the words of the rule alone)
  kPassedPressLine,    // the press's own first line
  kPassedRepeat,       // a repeat of the press
  kPassedEarlierPress, // a line of an earlier press (none of this one yet)
};
void FormatVerdictAfter(const StatusRow &row, const RowContext &context,
                        PassedBefore before, char *out, size_t size);
// "21:04:17": the wall-clock time of tick count at, from the time now.
void FormatClock(uint32_t at, uint32_t nowTick, const PlatLocalTime &now,
                 char (&out)[9]);
// The wait until a tick count: "1 s", "0.3 s".
void FormatWait(uint32_t ms, char (&out)[16]);
// Server bytes as the trace shows them: printable ASCII as it is, every
// other byte as '?', and "..." when the bytes kept are not all there were.
void CleanBytes(const char *bytes, uint32_t kept, uint32_t length, char *out,
                size_t size);

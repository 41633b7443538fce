// Map: small helpers (the clock, the wait, cleaned bytes, appending); the
// reason a connection is not up, in words; the status line; the verdict
// of a row and the row.
#include "ui/status_text.h"

#include <stdio.h>
#include <string.h>

#include "client/append_text.h"
#include "client/host_text.h"
#include "client/ticks.h"
#include "connection/connection_machine.h"
#include "presses/post_budget.h"
#include "presses/repeat_filter.h"

namespace {

// The OS errors a user meets most, as Windows Sockets numbers them (the
// error the seam keeps for a failed call): each gets words of its own.
const uint32_t kErrorRefused = 10061;       // WSAECONNREFUSED
const uint32_t kErrorTimedOut = 10060;      // WSAETIMEDOUT
const uint32_t kErrorHostUnreachable = 10065; // WSAEHOSTUNREACH
const uint32_t kErrorNetUnreachable = 10051;  // WSAENETUNREACH
const uint32_t kErrorReset = 10054;         // WSAECONNRESET
const uint32_t kErrorHostNotFound = 11001;  // WSAHOST_NOT_FOUND
const uint32_t kErrorNoData = 11004;        // WSANO_DATA: a name, no address
const uint32_t kErrorTryAgain = 11002;      // WSATRY_AGAIN

// A day is 86,400,000 ms. Twice that still fits in 32 bits, which the sum in FormatClock relies
// on.
const uint32_t kMsPerDay = 24u * 60 * 60 * 1000;


// Why the connection is not up, after "Not connected: ".
void AppendWhy(const StatusSnapshot &s, const StatusContext &c, char *out,
               size_t size) {
  // The address is worded up front for the connect and connection cases. The lookup cases quote
  // the server's name instead, since a failed lookup leaves no address to show.
  char where[kAddressTextSize];
  FormatAddress(s.address, where);
  const char *name = c.serverHost;
  switch (s.why) {
  case kWhyLibrary:
    AppendText(out, size, "the socket library did not start (error %u)", s.error);
    return;
  case kWhyLookupFailed:
    // Two codes share these words: the name does not exist, or it exists without an address.
    // Neither shows its number, unlike the temporary failure and the unforeseen ones below.
    if (s.error == kErrorHostNotFound || s.error == kErrorNoData)
      AppendText(out, size, "\"%s\" is unknown to the name service", name);
    else if (s.error == kErrorTryAgain)
      AppendText(out, size, "the name service could not answer for \"%s\" "
             "(error %u)", name, s.error);
    else
      AppendText(out, size, "the lookup of \"%s\" failed (error %u)", name,
             s.error);
    return;
  case kWhyLookupTimedOut:
    AppendText(out, size, "the name service gave no answer for \"%s\" in %u s",
           name, kLookupWaitMs / 1000);
    return;
  case kWhyLookupBusy:
    AppendText(out, size, "earlier lookups of names have not ended");
    return;
  case kWhySocket:
    AppendText(out, size, "no socket could be made (error %u)", s.error);
    return;
  case kWhyConnectFailed:
    if (s.error == kErrorRefused)
      AppendText(out, size, "nothing listens at %s (refused)", where);
    else if (s.error == kErrorHostUnreachable ||
             s.error == kErrorNetUnreachable)
      AppendText(out, size, "%s cannot be reached (no route)", where);
    else if (s.error == kErrorTimedOut)
      AppendText(out, size, "%s gave no answer (timed out)", where);
    else
      AppendText(out, size, "the connect to %s failed (error %u)", where,
             s.error);
    return;
  case kWhyConnectTimedOut:
    AppendText(out, size, "%s gave no answer in %u s", where,
           kConnectLimitMs / 1000);
    return;
  case kWhyClosed:
    AppendText(out, size, "the server at %s closed the connection", where);
    return;
  case kWhyLost:
    // The same code, 10060, is worded differently under kWhyConnectFailed. There the server never
    // answered the connect, while here a connection that had been up went silent.
    if (s.error == kErrorTimedOut)
      AppendText(out, size, "the connection to %s was lost (no answer to the "
             "keep-alive)", where);
    else if (s.error == kErrorReset)
      AppendText(out, size, "the connection to %s was reset", where);
    else
      AppendText(out, size, "the connection to %s was lost (error %u)", where,
             s.error);
    return;
  case kWhyHostGone:
    AppendText(out, size, "the host's window is gone, so the module stopped "
           "itself");
    return;
  case kWhyWaitFailed:
    AppendText(out, size, "the worker's wait failed (error %u); idle until the "
           "host starts the module again", s.error);
    return;
  case kWhyStopped:
    AppendText(out, size, "stopped by the host");
    return;
  // A reason without a case of its own ends here, so the status line always has words after "Not
  // connected: ".
  default:
    AppendText(out, size, "no connection yet");
    return;
  }
}

} // namespace

// Turns a tick count into a time of day by going back from the present wall clock by the tick's
// age. Since nothing but the tick is stored, a change of the system clock also shifts the times
// shown for earlier events.
void FormatClock(uint32_t at, uint32_t nowTick, const PlatLocalTime &now,
                 char (&out)[9]) {
  // Milliseconds since local midnight, the same unit as the tick counts, so the age can be taken
  // straight off it.
  const uint32_t today = ((now.hour * 60u + now.minute) * 60u + now.second) *
                             1000u + now.millisecond;
  // A tick in the future (it cannot come from the record) counts as now.
  const uint32_t ago = Before(nowTick, at) ? 0 : nowTick - at;
  // Adding a day before subtracting keeps the unsigned sum from going below zero when the event
  // was before midnight. At 00:00:05 with an age of 10 s, 5000 + 86400000 - 10000 gives 86395000,
  // which is 23:59:55. An age of more than a day loses its whole days.
  const uint32_t then = (today + kMsPerDay - ago % kMsPerDay) % kMsPerDay;
  const uint32_t seconds = then / 1000;
  // The value is below one day, so the hours run from 0 to 23 and the eight characters with their
  // terminator fill the nine bytes exactly.
  snprintf(out, sizeof out, "%02u:%02u:%02u", seconds / 3600 % 24,
           seconds / 60 % 60, seconds % 60);
}

void FormatWait(uint32_t ms, char (&out)[16]) {
  // Under a second in tenths, rounded up: the pause after a connection
  // ends is a tenth of a second, and "1 s" would be untrue for it.
  const uint32_t tenths = ms / 100 + (ms % 100 != 0 ? 1 : 0);
  // Both forms round up, so a wait that is not over never reads "0 s": 1 ms gives "0.1 s", 900 ms
  // gives "0.9 s", 901 ms makes ten tenths and so gives "1 s", and 1001 ms gives "2 s".
  if (tenths == 0)
    snprintf(out, sizeof out, "0 s");
  else if (tenths < 10)
    snprintf(out, sizeof out, "0.%u s", tenths);
  else
    snprintf(out, sizeof out, "%u s", ms / 1000 + (ms % 1000 != 0 ? 1 : 0));
}

// kept is how many bytes the record had room for, and length how many the server sent. With kept 4
// and length 6, four characters are shown and then "...". Replacing control bytes also matters to
// the rows: a tab inside a name would otherwise shift the columns after it.
void CleanBytes(const char *bytes, uint32_t kept, uint32_t length, char *out,
                size_t size) {
  if (size == 0) return;
  const uint32_t shown = kept < length ? kept : length;
  size_t n = 0;
  // The bound n + 1 < size leaves a byte for the terminator. Where char is signed, bytes from 0x80
  // up are negative and fail the first comparison; where it is unsigned they fail the second, so
  // they become '?' either way.
  for (uint32_t i = 0; i < shown && n + 1 < size; ++i)
    out[n++] = bytes[i] >= ' ' && bytes[i] <= '~' ? bytes[i] : '?';
  // The text must be terminated before the dots are appended to it.
  out[n] = '\0';
  if (length > shown) AppendText(out, size, "...");
}

// Builds one sentence in order: an optional Test prefix, the phase with its reason, then a clause
// for each trouble that holds. Those clauses are independent, so several can follow one phase.
void FormatStatus(const StatusSnapshot &s, const StatusContext &c, char *out,
                  size_t size) {
  if (size == 0) return;
  // Everything below appends, so the buffer has to start as an empty string.
  out[0] = '\0';
  // With no client there is nothing to report on, so this returns before a field of the snapshot
  // is read.
  if (c.subject == kSubjectNone) {
    AppendText(out, size, "Not connected: the host has not started the module "
           "(Test tries the values above)");
    return;
  }
  if (c.subject == kSubjectTest) AppendText(out, size, "Test, posting nothing: ");
  char where[kAddressTextSize];
  FormatAddress(s.address, where);
  switch (s.phase) {
  // entry counts from zero, so the second server of three reads "2 of 3". The fail-back time is
  // rounded to the nearest second: 1500 ms reads "2 s".
  case kStatusConnected: {
    char since[9];
    FormatClock(s.since, c.nowTick, c.now, since);
    AppendText(out, size, "Connected to %s", where);
    // With a list: the place of the server in it, and the fail-back.
    if (s.entries > 1 && s.failBackMs != 0)
      AppendText(out, size, " (%u of %u; the first is tried again every %u s)",
             s.entry + 1, s.entries, (s.failBackMs + 500) / 1000);
    else if (s.entries > 1)
      AppendText(out, size, " (%u of %u)", s.entry + 1, s.entries);
    AppendText(out, size, " since %s", since);
    break;
  }
  case kStatusLookingUp:
    AppendText(out, size, "Not connected: looking up \"%s\"...", c.serverHost);
    break;
  case kStatusConnecting:
    AppendText(out, size, "Not connected: connecting to %s...", where);
    break;
  case kStatusWaiting: {
    AppendText(out, size, "Not connected: ");
    AppendWhy(s, c, out, size);
    char wait[16];
    // nextTryAt is a tick count, so the wait shown shrinks each time the line is formatted with a
    // later nowTick.
    FormatWait(Until(s.nextTryAt, c.nowTick), wait);
    AppendText(out, size, "; next try in %s", wait);
    break;
  }
  // Worded like the waiting phase but without a next try, because none is scheduled.
  case kStatusEnded:
    AppendText(out, size, "Not connected: ");
    AppendWhy(s, c, out, size);
    break;
  default:
    if (c.workerIdle)
      AppendText(out, size, "Not connected: the module could not start its "
             "worker; idle until the host starts it again");
    else
      AppendText(out, size, "Not connected: starting...");
    break;
  }
  // The window can be found missing in either of two places, the record or the client's start, and
  // one is enough. A Test posts nothing, so the window does not matter to it.
  if (c.subject == kSubjectClient && (s.hostMissing || c.windowMissingAtStart))
    AppendText(out, size, "; the host's window is not a window, so buttons go "
           "nowhere");
  // Its folder gone or one that gives no change records: an edit made in
  // the file meanwhile is not seen until the watch is back, or the start.
  if (c.subject == kSubjectClient && c.settingsUnwatched)
    AppendText(out, size, "; the settings file is not being watched (the trace "
           "says why): an edit of it may wait for the next start");
  if (s.overRate != 0)
    AppendText(out, size, "; %u not posted: over the post budget (%u a second)",
           s.overRate, kPostsPerSecond);
  if (s.namesNotKept != 0)
    AppendText(out, size, "; %u not posted: the name store is full",
           s.namesNotKept);
}

void FormatVerdict(const StatusRow &row, const RowContext &c, char *out,
                   size_t size) {
  // A single row does not tell which line was passed on before it, so the time rules get their
  // general words.
  FormatVerdictAfter(row, c, kPassedUnknown, out, size);
}

// Words the outcome in three steps: a name the module made itself, then a line the filter passed
// and what became of its post, then a line the filter held back and the setting behind it. Each
// step returns, so the later ones can rely on the earlier ones not applying.
void FormatVerdictAfter(const StatusRow &row, const RowContext &c,
                        PassedBefore before, char *out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  if (row.postedAs != nullptr && row.post == kStatusGenerated) {
    AppendText(out, size, "posted as %s", row.postedAs);
    return;
  }
  // A row without a repeat count is treated as passed whatever its verdict field holds, so only
  // its post state is worded.
  const bool passed = IsPass(static_cast<FilterVerdict>(row.verdict)) ||
                      row.repeatCount == kStatusNoCount;
  if (passed) {
    switch (row.post) {
    case kStatusOverRate:
      AppendText(out, size, "dropped: post budget (%u a second)", kPostsPerSecond);
      break;
    case kStatusNoRoom:
      AppendText(out, size, "dropped: the name store is full");
      break;
    case kStatusRefused:
      AppendText(out, size, "not delivered: the host's window refused it");
      break;
    case kStatusNoPress:
      AppendText(out, size, "not posted: the host refused every post of its "
             "press");
      break;
    case kStatusNoWindow:
      AppendText(out, size, "not delivered: the host gave no window");
      break;
    default:
      AppendText(out, size, c.postsNothing ? "passed (Test posts nothing)"
                                       : "posted");
      break;
    }
    // The name follows any outcome, a failed one too, so the user sees which name the post carried
    // or would have carried.
    if (row.postedAs != nullptr) AppendText(out, size, " (%s)", row.postedAs);
    return;
  }
  const FilterVerdict verdict = static_cast<FilterVerdict>(row.verdict);
  // nameLength is the length the server sent and may exceed the bytes kept. Capping it stops the
  // search for the button's own rule from reading past the end of row.name.
  const ButtonRule *rule =
      c.press == nullptr ? nullptr
                         : FindButtonRule(*c.press, row.name,
                                          row.nameLength < kStatusNameBytes
                                              ? row.nameLength
                                              : kStatusNameBytes);
  // Not a final drop: the line waits until the press's length is known, so it must return before
  // the "dropped" words below.
  if (verdict == kDropHeldForLength) {
    AppendText(out, size, "waits: %s", VerdictText(verdict));
    if (rule != nullptr && rule->hasLong)
      AppendText(out, size, " (LongPress %u ms)", rule->longMs);
    return;
  }
  // Only these two verdicts depend on an earlier line, so for others the value of before is
  // ignored.
  const bool tooSoon = verdict == kDropTooSoonAfterPress ||
                       verdict == kDropTooSoonAfterRepeat;
  if (tooSoon && before == kPassedPressLine)
    AppendText(out, size, "dropped: too soon after the press's first line");
  else if (tooSoon && before == kPassedRepeat)
    AppendText(out, size, "dropped: too soon after the last repeat passed on");
  else if (tooSoon && before == kPassedEarlierPress)
    AppendText(out, size, "dropped: too soon after the last line passed on, "
           "of an earlier press");
  else
    AppendText(out, size, "dropped: %s", VerdictText(verdict));
  // Names the delay that was applied. A button with its own value of 400 reads "(its Delay1 400
  // ms)"; one without reads "(Delay1 1000 ms)" when that is the general setting.
  if (verdict == kDropTooSoonAfterPress) {
    if (rule != nullptr && rule->hasDelay1)
      AppendText(out, size, " (its Delay1 %d ms)", rule->delay1);
    else
      AppendText(out, size, " (Delay1 %d ms)", c.delay1);
  } else if (verdict == kDropTooSoonAfterRepeat) {
    if (rule != nullptr && rule->hasDelay2)
      AppendText(out, size, " (its Delay2 %d ms)", rule->delay2);
    else
      AppendText(out, size, " (Delay2 %d ms)", c.delay2);
  } else if (verdict == kDropOtherRemote) {
    AppendText(out, size, " (not in Remotes)");
  } else if (verdict == kDropNoRepeat) {
    AppendText(out, size, " (NoRepeat)");
  }
}

void FormatRowStart(uint32_t at, const char *name, uint32_t nameLength,
                    const char *remote, uint32_t remoteLength,
                    const RowContext &c, RowStart *out) {
  FormatClock(at, c.nowTick, c.now, out->clock);
  // The output fields are four bytes longer than the bytes kept, which is room for "..." and the
  // terminator after a name that was cut.
  CleanBytes(name, kStatusNameBytes, nameLength, out->name, sizeof out->name);
  CleanBytes(remote, kStatusRemoteBytes, remoteLength, out->remote,
             sizeof out->remote);
}

void FormatRow(const StatusRow &row, const RowContext &c, char *out,
               size_t size) {
  if (size == 0) return;
  RowStart start;
  FormatRowStart(row.at, row.name, row.nameLength, row.remote,
                 row.remoteLength, c, &start);
  // Twelve bytes hold the largest 32-bit count, ten digits, and its terminator. The dash stays
  // when the row has no count.
  char count[12] = "-";
  if (row.repeatCount != kStatusNoCount)
    snprintf(count, sizeof count, "%u", row.repeatCount);
  char verdict[kRowTextSize];
  FormatVerdict(row, c, verdict, sizeof verdict);
  // Five fields parted by four tabs, in the order of the list's columns. An empty remote becomes
  // "-", and a row too long for out is cut but still terminated.
  snprintf(out, size, "%s\t%s\t%s\t%s\t%s", start.clock, start.name, count,
           start.remote[0] != '\0' ? start.remote : "-", verdict);
}

// The status record: what the worker publishes of its connection and of the
// lines it heard, for the options dialog to show while it is open.
//
// One writer, the worker, and one reader, the dialog on the host's thread,
// with no lock: the worker never waits for the dialog. A sequence counter
// is odd while a write is under way; the reader copies the record, reads
// the counter again and tries a few times when a write overlapped its
// copy, and then keeps the copy it had (StatusRead returns false). Every word
// is an atomic, so the copy races with nothing. The worker stores raw
// bytes (a bounded prefix of the names) and no text: the dialog cleans
// and words them, so a line costs the worker a few stores.
//
// Map: the sizes and the words of a state; the record as stored; the plain
// copy the dialog reads; the worker's writes (inline: they sit on the line
// path); the reader.
#pragma once

#include <atomic>
#include <stdint.h>
#include <string.h>

#include "platform/platform.h"

// The rows kept (the newest first for the dialog), the bytes of a name and
// a remote kept raw, the presses kept, and the lines of a press kept for
// its picture and verdicts (a press counts all its lines, its time and its
// posts however many there were; only these are kept one by one).
static const uint32_t kStatusRows = 8;
static const uint32_t kStatusNameBytes = 32;
static const uint32_t kStatusRemoteBytes = 16;
static const uint32_t kStatusPresses = 8;
static const uint32_t kStatusPressLines = 64;
static const uint32_t kStatusPressPosts = 4;
// A copy overlapped by writes this many times in a row is given up.
static const uint32_t kStatusReadTries = 4;
// A row's repeat count when it has none (a name a press generated).
static const uint32_t kStatusNoCount = 0xFFFFFFFFu;

// Where the connection stands.
enum StatusPhase : uint32_t {
  kStatusStarting,   // the worker is starting (or has not yet said more)
  kStatusLookingUp,  // the server's name is being looked up
  kStatusConnecting, // attempts are open
  kStatusConnected,  // since `since`, to `address`
  kStatusWaiting,    // the last round failed (why); the next try at nextTryAt
  kStatusEnded,      // the worker has ended (why)
};

// Why the connection is not up, for kStatusWaiting and kStatusEnded.
enum StatusWhy : uint32_t {
  kWhyNone,
  kWhyLibrary,        // the socket library did not start: error
  kWhyLookupFailed,   // the name service answered with error
  kWhyLookupTimedOut, // the name service gave no answer in time
  kWhyLookupBusy,     // every lookup slot still waits for an earlier one
  kWhySocket,         // no socket could be made: error
  kWhyConnectFailed,  // the connect to address failed: error
  kWhyConnectTimedOut,// the connect to address gave no answer in its limit
  kWhyClosed,         // the server at address closed the connection
  kWhyLost,           // the connection to address was lost: error
  kWhyHostGone,       // the host's window went without RcStop
  kWhyWaitFailed,     // the worker's wait failed: error
  kWhyStopped,        // the client was stopped
};

// What became of a line's post, besides its verdict.
enum StatusPost : uint32_t {
  kStatusPosted,     // posted, or not meant to be (the verdict says)
  kStatusOverRate,   // passed, but over the post rate's bound
  kStatusNoRoom,     // passed, but the name store had no room for the name
  kStatusRefused,    // passed, but the host's queue refused the post
  kStatusNoWindow,   // passed, but the host gave no window to post to
  kStatusGenerated,  // a name a press made (postedAs), posted
  kStatusNoPress,    // a release not posted: its press's posts were refused
};

// What ended a press. A press the reader finds open has ended by its
// release gap once no line of its button came for that gap.
enum StatusPressEnd : uint32_t {
  kEndOpen,        // under way, or ended by its gap (the reader tells)
  kEndGap,         // its next line came after the release gap
  kEndOtherButton, // a line of another button
  kEndNewPress,    // a new press of its button by the repeat count
  kEndConnection,  // the connection ended
};

// A line of a press as one word: its verdict, its post and its repeat
// count (kStatusLineNoCount: none kept).
static const uint32_t kStatusLineNoCount = 0xFFFFu;
static const uint32_t kStatusLinePostShift = 8;
static const uint32_t kStatusLinePostBits = 0xFFu << kStatusLinePostShift;
inline uint32_t StatusLineWord(uint32_t verdict, uint32_t post, uint32_t count) {
  return (verdict & 0xFFu) | (post & 0xFFu) << kStatusLinePostShift |
         (count < kStatusLineNoCount ? count : kStatusLineNoCount) << 16;
}
inline uint32_t StatusLineVerdict(uint32_t word) { return word & 0xFFu; }
inline uint32_t StatusLinePost(uint32_t word) {
  return word >> kStatusLinePostShift & 0xFFu;
}
inline uint32_t StatusLineCount(uint32_t word) { return word >> 16; }
// A row whose time, count, verdict and post are its own (Row::line).
static const uint32_t kStatusOwnLine = 0xFFFFFFFFu;

// The record as the worker stores it. All zero is a record with nothing
// published yet: starting, no row, no press.
struct StatusRecord {
  std::atomic<uint32_t> sequence;
  // The connection.
  std::atomic<uint32_t> phase, why, error;
  std::atomic<uint32_t> family, port, scope;
  std::atomic<uint32_t> addressWords[4];
  std::atomic<uint32_t> since, nextTryAt;
  // Since when it is not up: the client's start, or the next try after the
  // connection that was up ended (its pause before it; everUp says which),
  // and the rounds of attempts that failed since it was last up.
  std::atomic<uint32_t> startedAt, droppedTryAt, everUp, failedRounds;
  // The connected server's place in the list (entry from 0, of entries)
  // and how often the earlier ones are tried again (0: they are not).
  std::atomic<uint32_t> entry, entries, failBackMs;
  std::atomic<uint32_t> hostMissing;
  std::atomic<uint32_t> overRate, namesNotKept, postsFailed;
  // The rows: rowsWritten counts every row ever written; the newest is at
  // (rowsWritten - 1) % kStatusRows.
  std::atomic<uint32_t> rowsWritten;
  struct Row {
    // The press whose button and remote the row's are, by its number (the
    // count of presses begun with it): a line of a press stores no bytes
    // of its own, the press has them. 0: the bytes are the row's own.
    std::atomic<uint32_t> press;
    // The line's place among its press's lines kept, whose time and word
    // are then the row's too: a line of a press stores two words of its
    // own. kStatusOwnLine: the row's time, count, verdict and post are its
    // own (a line past those kept or with a count its word cannot hold, a
    // line of no press, a generated name), and so is postedAs.
    std::atomic<uint32_t> line;
    std::atomic<uint32_t> at, repeatCount, verdict, post;
    std::atomic<uint32_t> nameLength, remoteLength;
    std::atomic<uint32_t> name[kStatusNameBytes / 4];
    std::atomic<uint32_t> remote[kStatusRemoteBytes / 4];
    // A generated name's stored copy, which lives as long as the process.
    std::atomic<const char *> postedAs;
  } rows[kStatusRows];
  // Lines of remotes not heard, which take part in no press, and the
  // last one's remote.
  std::atomic<uint32_t> otherRemoteLines, otherRemoteLength;
  std::atomic<uint32_t> otherRemote[kStatusRemoteBytes / 4];
  // The presses: pressesBegun counts every press ever begun; the newest
  // is at (pressesBegun - 1) % kStatusPresses. Each has its button and
  // remote, its lines and posts counted whole, what ended it, its first
  // kStatusPressLines lines (time and word; the first line's time is the
  // press's), its last line's time once its lines are more than those
  // kept (before, the last kept line's is), and the names its press made
  // by itself (a long name, a release).
  std::atomic<uint32_t> pressesBegun;
  struct Press {
    std::atomic<uint32_t> lastAt, lines, posts, end;
    std::atomic<uint32_t> nameLength, remoteLength;
    std::atomic<uint32_t> name[kStatusNameBytes / 4];
    std::atomic<uint32_t> remote[kStatusRemoteBytes / 4];
    std::atomic<uint32_t> lineAt[kStatusPressLines];
    std::atomic<uint32_t> lineWord[kStatusPressLines];
    std::atomic<uint32_t> made;
    std::atomic<uint32_t> madeAt[kStatusPressPosts], madePost[kStatusPressPosts];
    std::atomic<const char *> madeName[kStatusPressPosts];
  } presses[kStatusPresses];
  // The writer's own view of the newest press, which only the worker
  // reads: a line is told from it and from the press's name, words that
  // only the worker writes.
  struct Writer {
    bool open;
    uint32_t lastAt, lines, posts;
    uint32_t nameLength; // its button's bytes are the press's own
    // The newest press's number (pressesBegun as last stored) and its
    // slot, kept so that a line finds its press without the slot's
    // arithmetic.
    uint32_t begun;
    Press *press;
  } writer;
};

// The plain copy the dialog reads, rows newest first.
struct StatusRow {
  uint32_t at;
  uint32_t repeatCount; // kStatusNoCount for a generated name
  uint32_t verdict;     // a FilterVerdict
  uint32_t post;        // a StatusPost
  uint32_t nameLength;  // the whole name's; at most kStatusNameBytes are kept
  uint32_t remoteLength;
  char name[kStatusNameBytes];
  char remote[kStatusRemoteBytes];
  const char *postedAs;
};

// A press as the dialog reads it.
struct StatusPress {
  uint32_t firstAt, lastAt;
  uint32_t lines; // all its lines; the first kStatusPressLines are below
  uint32_t posts; // all its posts, its lines' and its own
  uint32_t end;   // a StatusPressEnd
  uint32_t nameLength, remoteLength;
  char name[kStatusNameBytes];
  char remote[kStatusRemoteBytes];
  uint32_t lineAt[kStatusPressLines];
  uint32_t lineWord[kStatusPressLines];
  uint32_t made; // names the press made, the first kStatusPressPosts below
  uint32_t madeAt[kStatusPressPosts], madePost[kStatusPressPosts];
  const char *madeName[kStatusPressPosts];
};

// The lines of a press kept one by one.
inline uint32_t StatusKeptLines(const StatusPress &p) {
  return p.lines < kStatusPressLines ? p.lines : kStatusPressLines;
}

struct StatusSnapshot {
  uint32_t sequence;
  uint32_t phase, why, error;
  PlatAddress address;
  uint32_t since, nextTryAt;
  uint32_t startedAt, droppedTryAt;
  bool everUp;
  uint32_t failedRounds;
  uint32_t entry, entries, failBackMs;
  bool hostMissing;
  uint32_t overRate, namesNotKept, postsFailed;
  uint32_t rowsWritten;
  uint32_t rowCount; // rows below, at most kStatusRows
  StatusRow rows[kStatusRows];
  uint32_t otherRemoteLines, otherRemoteLength;
  char otherRemote[kStatusRemoteBytes];
  uint32_t pressesBegun; // 0: no press yet
  uint32_t pressCount;   // presses below, newest first, at most kStatusPresses
  StatusPress presses[kStatusPresses];
};

// Copies the record into out when a stable copy is had within
// kStatusReadTries; false (out as it was) when writes kept overlapping.
bool StatusRead(const StatusRecord &record, StatusSnapshot *out);

// The worker's writes. Each is one write between the counter's two steps.
// The small steps are inlined whatever the optimisation: the module is
// built for size, and a call per stored word would cost the line path more
// than the stores.
#if defined(__GNUC__)
#define STATUS_INLINE inline __attribute__((always_inline))
#else
#define STATUS_INLINE inline
#endif

STATUS_INLINE void StatusBegin(StatusRecord &r) {
  const uint32_t s = r.sequence.load(std::memory_order_relaxed);
  r.sequence.store(s + 1, std::memory_order_relaxed);
  // The data written next is not seen before the odd counter.
  std::atomic_thread_fence(std::memory_order_release);
}

STATUS_INLINE void StatusEnd(StatusRecord &r) {
  const uint32_t s = r.sequence.load(std::memory_order_relaxed);
  r.sequence.store(s + 1, std::memory_order_release);
}

STATUS_INLINE void StatusStore(std::atomic<uint32_t> &word, uint32_t value) {
  word.store(value, std::memory_order_relaxed);
}

// The i-th word of a text's first kept bytes, laid out as memcpy would lay
// it: a whole word is loaded as such, the last one's bytes are put together
// in a register, zero past the text. No word is read back from bytes just
// stored one by one (a stall of its own), and no byte past kept is read.
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a word's first byte is its lowest");
#endif
static const uint32_t kStatusWordBytes = 4;
static const uint32_t kStatusBitsPerByte = 8;
STATUS_INLINE uint32_t StatusTextWord(const char *text, uint32_t kept,
                                      uint32_t i) {
  const uint32_t at = i * kStatusWordBytes;
  const uint32_t rest = kept - at;
  if (rest >= kStatusWordBytes) {
    uint32_t word;
    memcpy(&word, text + at, kStatusWordBytes);
    return word;
  }
  // One to three bytes: a pair loaded as such, then the third.
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text + at);
  uint32_t word = bytes[0];
  if (rest >= 2) {
    uint16_t pair;
    memcpy(&pair, bytes, sizeof pair);
    word = pair;
  }
  if (rest == 3)
    word |= static_cast<uint32_t>(bytes[2]) << 2 * kStatusBitsPerByte;
  return word;
}

// The bytes of a text that kWords words keep.
template <uint32_t kWords>
STATUS_INLINE uint32_t StatusKeptBytes(const std::atomic<uint32_t> (&)[kWords],
                                       uint32_t length) {
  return length < kWords * kStatusWordBytes ? length
                                            : kWords * kStatusWordBytes;
}

// A text whose length is stored beside it into words, word by word
// straight from the text (a local copy would be one memcpy the compiler
// makes of it, and its words read back from bytes): only the words the
// text covers are stored (the last one zero-padded), and the words after
// it keep what they held, which no reader looks at past the length.
// Returns the count of words stored.
template <uint32_t kWords>
STATUS_INLINE uint32_t StatusStoreText(std::atomic<uint32_t> (&words)[kWords],
                                       const char *text, uint32_t length) {
  const uint32_t kept = StatusKeptBytes(words, length);
  // The whole words in a loop of plain loads, then the last one's bytes:
  // no test of how many bytes are left in the loop.
  const uint32_t whole = kept / kStatusWordBytes;
  for (uint32_t i = 0; i < whole; ++i) {
    uint32_t word;
    memcpy(&word, text + i * kStatusWordBytes, kStatusWordBytes);
    StatusStore(words[i], word);
  }
  if (kept % kStatusWordBytes == 0) return whole;
  StatusStore(words[whole], StatusTextWord(text, kept, whole));
  return whole + 1;
}

// The same, the words after the text zero: at most capacity bytes of text.
template <uint32_t kWords>
STATUS_INLINE void StatusStoreBytes(std::atomic<uint32_t> (&words)[kWords],
                                    const char *text, uint32_t length) {
  for (uint32_t i = StatusStoreText(words, text, length); i < kWords; ++i)
    StatusStore(words[i], 0);
}

// The connection's state; address may be null (none to show).
void StatusSetState(StatusRecord &r, StatusPhase phase, StatusWhy why, uint32_t error,
                  const PlatAddress *address, uint32_t since,
                  uint32_t nextTryAt);
void StatusSetHostMissing(StatusRecord &r, bool missing);
// The client starts at time now, before its worker runs.
void StatusSetStarted(StatusRecord &r, uint32_t now);
// The connected server's place in the list, and the fail-back's interval.
void StatusSetPlace(StatusRecord &r, uint32_t entry, uint32_t entries,
                  uint32_t failBackMs);
// The counts of names not posted, as the client's counters have them.
void StatusSetNotPosted(StatusRecord &r, uint32_t overRate, uint32_t namesNotKept,
                      uint32_t postsFailed);

// The row a post's failure amends (StatusAmendPost): the count of rows
// written before it, or kStatusNoRow for none.
static const uint32_t kStatusNoRow = 0xFFFFFFFFu;
// A post the host's queue or window refused after its row was written:
// the row says so, unless newer rows have taken its place.
void StatusAmendPost(StatusRecord &r, uint32_t row, StatusPost post);

// One line, as the press room judged it.
struct StatusLine {
  const char *button;
  uint32_t buttonLength;
  const char *remote;
  uint32_t remoteLength;
  uint32_t repeatCount;
  uint32_t verdict; // a FilterVerdict
  StatusPost post;
  bool posted;   // it made a post
  bool newPress; // the press rules begin a press with it (by its count)
  bool inPress;  // it is part of a press at all (a remote not heard: no)
  // The release gaps in force: a line of the press's button after its gap
  // begins a new press, as the hold rules tell one.
  uint32_t gapFirstMs, gapMs;
};

// One line's row and its place in a press at time now: it begins a press
// when there is none, when its button is another, when it comes after the
// press's gap, or when the press rules say so. Out of line: the line path
// only calls it while a dialog looks, and its body would crowd the path.
// Returns the row's number, for StatusAmendPost.
uint32_t StatusAddLine(StatusRecord &r, const StatusLine &line, uint32_t now);
// The connection ended: so did the press under way.
void StatusEndPress(StatusRecord &r, StatusPressEnd why);

// A name a press made (a long name, a short press's own, a release) for the
// button named, at time now; kept is its stored copy.
uint32_t StatusAddGenerated(StatusRecord &r, const char *button,
                          uint32_t buttonLength, const char *kept,
                          StatusPost post, uint32_t now);

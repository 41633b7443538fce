// The live record: what the worker publishes of its connection and of the
// lines it heard, for the options dialog to show while it is open.
//
// One writer, the worker, and one reader, the dialog on the host's thread,
// with no lock: the worker never waits for the dialog. A sequence counter
// is odd while a write is under way; the reader copies the record, reads
// the counter again and tries a few times when a write overlapped its
// copy, and then keeps the copy it had (LiveRead returns false). Every word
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
// a remote kept raw, and the lines of the last press kept for its picture.
static const uint32_t kLiveRows = 8;
static const uint32_t kLiveNameBytes = 32;
static const uint32_t kLiveRemoteBytes = 16;
static const uint32_t kLivePressLines = 32;
static const uint32_t kLivePressPosts = 4;
// A copy overlapped by writes this many times in a row is given up.
static const uint32_t kLiveReadTries = 4;
// A row's repeat count when it has none (a name a press generated).
static const uint32_t kLiveNoCount = 0xFFFFFFFFu;

// Where the connection stands.
enum LivePhase : uint32_t {
  kLiveStarting,   // the worker is starting (or has not yet said more)
  kLiveLookingUp,  // the server's name is being looked up
  kLiveConnecting, // attempts are open
  kLiveConnected,  // since `since`, to `address`
  kLiveWaiting,    // the last round failed (why); the next try at nextTryAt
  kLiveEnded,      // the worker has ended (why)
};

// Why the connection is not up, for kLiveWaiting and kLiveEnded.
enum LiveWhy : uint32_t {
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
enum LivePost : uint32_t {
  kLivePosted,     // posted, or not meant to be (the verdict says)
  kLiveOverRate,   // passed, but over the post rate's bound
  kLiveNoRoom,     // passed, but the name store had no room for the name
  kLiveRefused,    // passed, but the host's queue refused the post
  kLiveGenerated,  // a name a press made (postedAs), posted
  kLiveNoPress,    // a release not posted: its press's posts were refused
};

// The record as the worker stores it. All zero is a record with nothing
// published yet: starting, no row, no press.
struct LiveRecord {
  std::atomic<uint32_t> sequence;
  // The connection.
  std::atomic<uint32_t> phase, why, error;
  std::atomic<uint32_t> family, port, scope;
  std::atomic<uint32_t> addressWords[4];
  std::atomic<uint32_t> since, nextTryAt;
  std::atomic<uint32_t> hostMissing;
  std::atomic<uint32_t> overRate, namesNotKept, postsFailed;
  // The rows: rowsWritten counts every row ever written; the newest is at
  // (rowsWritten - 1) % kLiveRows.
  std::atomic<uint32_t> rowsWritten;
  struct Row {
    std::atomic<uint32_t> at, repeatCount, verdict, post;
    std::atomic<uint32_t> nameLength, remoteLength;
    std::atomic<uint32_t> name[kLiveNameBytes / 4];
    std::atomic<uint32_t> remote[kLiveRemoteBytes / 4];
    // A generated name's stored copy, which lives as long as the process.
    std::atomic<const char *> postedAs;
  } rows[kLiveRows];
  // The last press: when its first line came, its lines (at most
  // kLivePressLines are kept), which of them posted, and the posts its
  // press made by itself (a long name, a release).
  std::atomic<uint32_t> pressesBegun;
  std::atomic<uint32_t> pressLines, passedMask;
  std::atomic<uint32_t> lineAt[kLivePressLines];
  std::atomic<uint32_t> pressPosts;
  std::atomic<uint32_t> postAt[kLivePressPosts];
};

// The plain copy the dialog reads, rows newest first.
struct LiveRow {
  uint32_t at;
  uint32_t repeatCount; // kLiveNoCount for a generated name
  uint32_t verdict;     // a FilterVerdict
  uint32_t post;        // a LivePost
  uint32_t nameLength;  // the whole name's; at most kLiveNameBytes are kept
  uint32_t remoteLength;
  char name[kLiveNameBytes];
  char remote[kLiveRemoteBytes];
  const char *postedAs;
};

struct LiveSnapshot {
  uint32_t sequence;
  uint32_t phase, why, error;
  PlatAddress address;
  uint32_t since, nextTryAt;
  bool hostMissing;
  uint32_t overRate, namesNotKept, postsFailed;
  uint32_t rowsWritten;
  uint32_t rowCount; // rows below, at most kLiveRows
  LiveRow rows[kLiveRows];
  uint32_t pressesBegun; // 0: no press yet
  uint32_t pressLines;   // lines of the press, counted past kLivePressLines
  uint32_t passedMask;   // bit i: line i posted
  uint32_t lineAt[kLivePressLines];
  uint32_t pressPosts;
  uint32_t postAt[kLivePressPosts];
};

// Copies the record into out when a stable copy is had within
// kLiveReadTries; false (out as it was) when writes kept overlapping.
bool LiveRead(const LiveRecord &record, LiveSnapshot *out);

// The worker's writes. Each is one write between the counter's two steps.
inline void LiveBegin(LiveRecord &r) {
  const uint32_t s = r.sequence.load(std::memory_order_relaxed);
  r.sequence.store(s + 1, std::memory_order_relaxed);
  // The data written next is not seen before the odd counter.
  std::atomic_thread_fence(std::memory_order_release);
}

inline void LiveEnd(LiveRecord &r) {
  const uint32_t s = r.sequence.load(std::memory_order_relaxed);
  r.sequence.store(s + 1, std::memory_order_release);
}

inline void LiveStore(std::atomic<uint32_t> &word, uint32_t value) {
  word.store(value, std::memory_order_relaxed);
}

// Raw bytes into words: at most capacity bytes of text, the rest zero.
template <uint32_t kWords>
inline void LiveStoreBytes(std::atomic<uint32_t> (&words)[kWords],
                           const char *text, uint32_t length) {
  uint32_t packed[kWords] = {};
  memcpy(packed, text, length < kWords * 4 ? length : kWords * 4);
  for (uint32_t i = 0; i < kWords; ++i) LiveStore(words[i], packed[i]);
}

// The connection's state; address may be null (none to show).
void LiveSetState(LiveRecord &r, LivePhase phase, LiveWhy why, uint32_t error,
                  const PlatAddress *address, uint32_t since,
                  uint32_t nextTryAt);
void LiveSetHostMissing(LiveRecord &r, bool missing);
// The counts of names not posted, as the client's counters have them.
void LiveSetNotPosted(LiveRecord &r, uint32_t overRate, uint32_t namesNotKept,
                      uint32_t postsFailed);

// The row a post's failure amends (LiveAmendPost): the count of rows
// written before it, or kLiveNoRow for none.
static const uint32_t kLiveNoRow = 0xFFFFFFFFu;
// A post the host's queue or window refused after its row was written:
// the row says so, unless newer rows have taken its place.
void LiveAmendPost(LiveRecord &r, uint32_t row, LivePost post);

// One line's row at time now; posted: it made a post; newPress: it begins
// a press (whose picture starts again); inPress: it is part of a press at
// all (a line of a remote not heard is not). Out of line: the line path
// only calls it while a dialog looks, and its body would crowd the path.
// Returns the row's number, for LiveAmendPost.
uint32_t LiveAddLine(LiveRecord &r, const char *button, uint32_t buttonLength,
                     const char *remote, uint32_t remoteLength,
                     uint32_t repeatCount, uint32_t verdict, LivePost post,
                     bool posted, bool newPress, bool inPress, uint32_t now);

// A name a press made (a long name, a short press's own, a release) for the
// button named, at time now; kept is its stored copy.
uint32_t LiveAddGenerated(LiveRecord &r, const char *button,
                          uint32_t buttonLength, const char *kept,
                          LivePost post, uint32_t now);

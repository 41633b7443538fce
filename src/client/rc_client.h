// The client record: the one object the module works on while it runs.
#pragma once

#include <atomic>
#include <stdint.h>

#include "client/client_sizes.h"
#include "client/status_record.h"
#include "client/settings_value.h"
#include "platform/platform.h"
#include "trace/trace.h"

// Connect attempts open at once, each a stream of its own.
static const uint32_t kAttemptsMax = 8;
// Closed streams whose cancelled operation has not completed yet, kept
// until it has; and the receive buffers, one for the connection and the
// rest for connections closed with a receive that has not completed yet.
static const uint32_t kClosingMax = kAttemptsMax;
static const uint32_t kReceiveBuffers = 4;

enum RunState : int32_t {
  Stopped = 0,   // a stop was asked for (or the client was never started)
  Running = 1,   // the worker runs and is not reading a connection
  Connected = 2, // the line reader is reading an open connection
  Idle = 3,      // started, but the worker has ended: quiet until stopped
};

// What one run of a client did, for the trace's last line. Written by the
// worker alone and read once it has ended.
struct ClientCounters {
  uint32_t linesRead;
  uint32_t linesSkipped;
  uint32_t filtered; // dropped by the repeat filter
  uint32_t posted;
  uint32_t connects; // connections made
  uint32_t lookups;  // name lookups begun
  uint32_t postsFailed;   // posts the host's queue did not take
  uint32_t postsNoWindow; // of those, posts with no window to post to
  uint32_t overRate;      // passed the filter but over the post rate
  uint32_t namesNotKept;  // passed, but no room left to keep the name
  uint32_t generatedClashes; // server names equal to generated ones
  uint32_t notTheHosts;   // posts refused: the window was not the host's
};

// A plain record; apart from its trace and its streams it owns no heap
// memory. The host's thread and the worker share runState and the signals'
// words, each read and written whole, hence the atomics; the settings in
// force are the worker's alone while it runs, and reach the host's thread
// only as the copy the worker publishes.
struct RcClient {
  // The receive buffers: a connection receives into one of its own (the
  // bytes the reader has not yet taken as lines), which is free again only
  // once its stream's last receive has completed, so that a receive
  // cancelled on one connection and completing late writes into its own
  // buffer alone. Before the worker connects, the first takes the socket
  // library's start-up information.
  char receiveBuffers[kReceiveBuffers][kReceiveBufferSize];
  // The worker's open attempts, one stream each (null: none). Only the
  // worker touches them while it runs; the stop sequence closes what is
  // left only once a worker ended by force has been waited for.
  PlatStream streams[kAttemptsMax];
  // Streams closed and cancelled whose operation has not completed yet
  // (null: none), which the worker's wait holds until it has, and their
  // buffers (-1: none). The worker's, as the streams are; the stop
  // sequence ends what a worker ended by force left here.
  PlatStream closingStreams[kClosingMax];
  int32_t closingBuffers[kClosingMax];
  // Streams closed with their operation never collected (the system may
  // still write into receiveBuffer): while not 0 the client is never
  // freed. Counted by whoever closed them, read once the worker is gone.
  std::atomic<uint32_t> streamsLeft;
  // The signal of the thread that made the host's window (null: none),
  // which the worker's wait holds; the worker's, as the streams are.
  PlatSignal hostThread;
  // Sequentially consistent, like every shared word here: the stop writes
  // runState and then raises the signal, the worker reads them the other
  // way round, and the hand-overs write one word and then read another (a
  // store-buffer pattern). A weaker order would let each side miss the
  // other's write; do not relax it.
  std::atomic<int32_t> runState;
  PlatThread workerThread;
  // The host's window was a window of the host's at start. Once it no
  // longer is, the host has gone without RcStop, and the worker ends by
  // itself.
  bool hostHadWindow;
  // A window not the host's was refused and the trace said so: it says it
  // once a client. Set at start, then by the worker alone.
  bool windowRefusedTraced;
  // Raised by the stop sequence: the first thing the worker's one wait
  // waits for, so that it wakes at once wherever it is.
  PlatSignal stopSignal;
  // Raised by the system's notification that the machine resumed from
  // sleep (resumeWatch; either may be null): one more handle of the
  // worker's wait, so that the worker checks the connection at once. Made
  // and closed with the stop signal.
  PlatSignal wakeSignal;
  PlatResumeWatch resumeWatch;
  // Raised by the options dialog after it saved, with settingsReadWanted
  // set: the worker reads the file again and puts what changed in force.
  PlatSignal settingsSignal;
  std::atomic<bool> settingsReadWanted;
  // Set by the worker while the settings file is not being watched (its
  // folder cannot be watched, or is gone): an edit of the file by another
  // program then waits, which the options dialog's status line can say.
  std::atomic<bool> settingsUnwatched;
  // What the worker keeps of the settings while it runs (the section in
  // force, the folder's watch): made at the start, the worker's alone
  // until the stop lets go of it. Null: changes wait for the next start.
  struct SettingsInForce *settingsInForce;
  // Set by the worker after a successful socket-library start-up; the stop
  // sequence shuts the library down only then, so the two stay balanced.
  std::atomic<bool> socketLibraryStarted;
  // The trace that settings.tracePath opened (null: no trace). The worker
  // that ends by itself and the stop sequence may both close it, so it is
  // taken out whole (CloseClientTrace) and closed by whoever got it.
  std::atomic<Trace *> trace;
  ClientCounters counters;
  // The settings in force: loaded by the start before the worker begins,
  // then the worker's alone, replaced whole between two of its inputs
  // (connection/settings_in_force). Nothing else reads them while it runs: the
  // options dialog reads `published`, which the worker writes after every
  // change. A client that never runs (the dialog's temporary one) is the
  // host thread's.
  Settings settings;
  PublishedSettings published;
  // What the worker publishes for an open options dialog: written by the
  // worker alone, read by the dialog without a lock (see status_record.h).
  StatusRecord live;
};

// True when the host gave a window at start that is no longer a window of
// the host's: the host has gone (or unloaded the module) without stopping
// it.
bool HostWindowGone(const RcClient &client, PlatWindow window);
// True for a window that is not the host's to be given buttons: a window
// of another process (a handle the host got wrong, or one reused by
// another process after the host's window went), or HWND_BROADCAST. Such
// a window is refused wherever the module reads it, and nothing is posted
// to it: the post would hand another process an address in this one.
bool WindowNotTheHosts(PlatWindow window);
// Says once a client, in its trace, that window was refused.
void TraceWindowRefused(RcClient &client, PlatWindow window);

// Takes the client's trace out and closes it, waiting up to waitMs for its
// writer: exactly once, whichever thread gets there first.
void CloseClientTrace(RcClient *client, uint32_t waitMs);

// Makes a record with no socket, no thread and state Stopped, or returns
// null when there is no memory for it.
RcClient *CreateClient();
void DestroyClient(RcClient *client);

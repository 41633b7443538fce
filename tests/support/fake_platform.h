// A scripted stand-in for the platform, for native tests: a clock the test
// sets, receives that replay a list of byte chunks and then a close or an
// error, recorded posts, an in-memory INI store, and failures of any call
// on demand (the fault-injection point of the seam).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace fake {

struct Post {
  PlatWindow window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  std::string text; // the name lParam pointed at when it was posted
  uint32_t time;
};

// One scripted receive: its bytes arrive advanceMs after the receive began
// (at once when 0; otherwise the receive is pending and a wait that lasts
// that long ends on it), cut to the reader's capacity, the rest coming
// with the next receive.
struct Chunk {
  std::string bytes;
  uint32_t advanceMs = 0;
};

enum class End { Close, Error };

// Clock, script, posts, profile and failures back to empty; the clock to 0.
void Reset();

// The seam's calls that can fail. A failing call fails as the OS would,
// and PlatLastError then gives the error it was scripted with; a failing
// ThreadWait times out, leaving the thread as it is. SignalWait stands for
// every wait (PlatSignalWait and PlatWaitAny): it never fails, but its
// hook lands a stop in a pause or a lookup; SocketOpen is PlatStreamOpen.
enum class Call {
  PostMessage, ThreadStart, ThreadWait, SignalCreate,
  SignalWait, NetStartup, SocketOpen, KeepAlive, Lookup, Connect,
  Receive,
  FileAppend, MemoryReserve, MemoryCommit, ProfileWrite, ProfileSection,
  ResumeWatch, NoConnectRetries, WatchOpen, WatchArm, WatchLook, WatchClose,
  Count
};
// Calls of this kind fail from the nth one on (1: the next), count of them
// (0: all from there).
void FailCall(Call call, uint32_t error, int nth = 1, int count = 0);
// How many calls of this kind were made.
int Calls(Call call);
// Runs hook(context) as the nth call of this kind begins (1: the next), as
// if another thread acted at that moment: a stop landing mid-call, say.
// Connect and Receive on a socket closed meanwhile fail, as they would.
void AtCall(Call call, int nth, void (*hook)(void *), void *context);

void SetTime(uint32_t ms);
// The machine sleeps for ms: the tick count moves on and the awake time
// (PlatAwakeMs) does not. With notify, an open resume watch raises its
// signal, as the system's notification does at the wake.
void SleepMachine(uint32_t ms, bool notify = true);

void ScriptReceives(std::vector<Chunk> chunks, End end = End::Close);
// Number of PlatStreamReceive calls so far.
int ReceiveCalls();

const std::vector<Post> &Posts();
std::vector<std::string> PostedNames();

// The UTF-8 form of a path, the key of its file in Profiles() and Files().
std::string Utf8(const PlatWideChar *path);
// The UTF-16 form of UTF-8 text, as a wide profile read gives a value.
std::u16string Utf16(const std::string &text);

// file (its path in UTF-8) -> section -> key -> value.
using ProfileFile = std::map<std::string, std::map<std::string, std::string>>;
std::map<std::string, ProfileFile> &Profiles();
// Lines written in order of the writes, as "key=value", for one section.
std::vector<std::string> ProfileWrites();

// The network and the worker's thread. The fake thread is never run by
// itself: a test calls the thread procedure on its own thread, and the
// connect script decides what each attempt does.
struct Attempt {
  bool accepted = false;           // the connect succeeds
  std::vector<Chunk> chunks = {};  // what the connection then brings
  End end = End::Close;
  bool hangs = false;              // the connect never ends (dropped packets)
};
// A stream as the fake numbers it.
using StreamId = uintptr_t;

struct Net {
  int startups = 0; // successful ones
  int cleanups = 0;
  // Names the resolver knows (others are not found): one IPv4 address
  // (network byte order) each, or, in addresses, a list of either family
  // in the resolver's order. And whether a lookup hangs: its thread then
  // stays pending until RunPendingThreads.
  std::map<std::string, uint32_t> names;
  std::map<std::string, std::vector<PlatAddress>> addresses;
  bool lookupHangs = false;
  std::vector<std::string> lookedUp;
  std::vector<uint32_t> connectAddresses; // IPv4 ones, as names has them
  std::vector<std::string> connectTexts;  // every one, as the trace has it
  std::vector<std::pair<uint32_t, uint32_t>> keepAlives; // idle, interval
  std::vector<StreamId> noRetries; // streams told to send one SYN only
  std::vector<StreamId> opened;
  std::vector<StreamId> closed;
  int badCloses = 0; // closes (or cancels) of a socket not open, or twice
  // Whether a cancelled operation completes (as on a sound system) or
  // stays pending for good (a network provider that never completes it).
  bool cancelsComplete = true;
  int cancels = 0;
  std::vector<uint32_t> collectWaits; // timeouts of collects that waited
  std::vector<StreamId> left;         // closed, their operation pending
  std::vector<uint32_t> pauses;   // timeouts of waits for the stop alone
                                  // (and the wake from sleep, the settings)
  std::vector<uint32_t> waits;    // timeouts of every PlatWaitAny
  int threadsStarted = 0;
  int threadsKilled = 0;
  int killedDropped = 0;  // module references dropped for killed threads
  int threadsClosed = 0;  // thread handles closed
  int lockDepth = 0;     // the module lock: taken minus released
  int signalsMade = 0;
  int signalsClosed = 0;
  // Resume watches opened and closed; resumeNeverComes makes the system's
  // notification a stub, as under Wine.
  int resumeWatchesOpened = 0;
  int resumeWatchesClosed = 0;
  bool resumeNeverComes = false;
};

// Private memory as the fake gives it: blocks reserved with no access and
// made writable page by page as they are committed, so that a write past
// what was committed crashes the test as it would the host. Never freed.
// The bytes committed so far, by every block of the test process.
uint64_t CommittedBytes();

Net &Network();
// The attempts in order; once they run out, atEnd runs (a test stops the
// client there) and every further connect fails.
void ScriptAttempts(std::vector<Attempt> attempts, void (*atEnd)(void *) = nullptr,
                    void *context = nullptr);
// Threads run on the caller's thread, when the test or the code asks:
// RunThread runs the last worker thread started, unless it has run already
// (a wait for a thread runs it too); a lookup thread runs when its answer
// is waited for, unless lookups hang; RunPendingThreads runs every thread
// not run yet (the late end of hung lookups).
void RunThread();
void RunPendingThreads();
// Threads started and not yet run, with this name ("worker", "lookup",
// "trace").
int PendingThreads(const std::string &name);

// Files (the trace) and debug output.
std::map<std::string, std::string> &Files();
const std::vector<std::string> &DebugLines();
// The settings file's watch as the worker opened it (null: none open);
// WatchNews gives it news as the system would (raised at once when a read
// of records is in flight, at the next PlatWatchArm otherwise: the
// records wait for it) and SetFolder the folder at the file's path; how
// many watches were opened and closed, how many reads of records taken;
// and the messages shown to the user (PlatShowMessage's text).
PlatSignal WatchSignal();
void WatchNews(PlatWatchNews news);
void SetFolder(PlatFolderState folder);
int WatchesOpened();
int WatchesClosed();
int WatchTakes();
const std::vector<std::string> &Messages();
// A window the fake reports as not a window.
void MarkNotAWindow(PlatWindow window);
// A window the fake reports as another process's (0xFFFF, HWND_BROADCAST,
// always is).
void MarkForeignWindow(PlatWindow window);
// The thread that made window ends: the window is gone, and every signal
// opened for that thread (PlatWindowThreadSignal) is raised.
void EndWindowThread(PlatWindow window);

// The dialog: PlatRunDialog gives the handler kDialogInit, then plays the
// steps (set a field's text, or a command) until the dialog is closed or
// the steps run out.
// A step's command that is no control's: the dialog's timer comes round
// (after the step's own action, which may move the clock or feed the
// worker), or the owner-drawn control controlId is drawn.
static const uint32_t kStepTimer = 0xFFFF0001u;
static const uint32_t kStepDraw = 0xFFFF0002u;
struct DialogStep {
  DialogStep(uint32_t command, uint32_t controlId, std::string text,
             std::function<void()> action = nullptr)
      : command(command), controlId(controlId), text(std::move(text)),
        action(std::move(action)) {}
  uint32_t command;  // 0: set text
  uint32_t controlId;
  std::string text;
  std::function<void()> action; // runs before the step, when set
};
struct Dialog {
  std::vector<DialogStep> steps;
  std::map<uint32_t, std::string> fields; // as the dialog shows them
  std::map<uint32_t, std::string> atInit; // the fields right after init
  uint32_t templateId = 0;
  int runs = 0;
  bool open = false;
  uint32_t result = 0;
  void (*whileOpen)() = nullptr; // runs after init, before the steps
  bool cannotShow = false; // the dialog is never made (no display, say)
  // The live parts: the timer's period (0: none running), each list's
  // rows, the controls disabled, and the shapes drawn last.
  uint32_t timerMs = 0;
  std::map<uint32_t, std::vector<std::string>> rows;
  // Each list's selected row, as the view set it or a step chose it.
  std::map<uint32_t, int32_t> selected;
  std::map<uint32_t, bool> disabled;
  std::vector<PlatShape> shapes;
  bool lockBusy = false; // the module lock is another thread's
  uint32_t focused = 0;   // the control last given the focus (0: none)
};
Dialog &Dialogs();

} // namespace fake

// The one seam between the portable core and the operating system.
//
// The line reader, the repeat filter, the settings model and the client's
// start and stop logic reach the OS only through the functions declared
// here. The DLL links the Win32 side (src/platform/win32); native tests link
// a scripted double (tests/support); the native tools link small sides of
// their own. The core includes nothing of Windows.
//
// Every call that can fail keeps the OS error of its failure for the
// calling thread (PlatLastError), so that a caller can say why.
//
// Map: handles and limits; errors; time; host messages; settings
// profile; threads; pause and wake; the machine's sleep; files and debug
// output; windows; network; dialog.
#pragma once

#include <stddef.h>
#include <stdint.h>

// C linkage. A side of the seam that defines its calls inside extern "C"
// as well (the tools' sides do) fails to build when a definition drifts
// from the type declared here; with C++ linkage it would be an overload of
// its own, and a tool's weak stub would silently stay in force.
extern "C" {

// Opaque handles.
typedef void *PlatThread;
typedef void *PlatWindow;
typedef void *PlatSignal;
typedef void *PlatDialog;

// Errors: the OS error number of the last failed call of this seam on the
// calling thread (GetLastError or WSAGetLastError on Win32), 0 when none
// was given. A call that succeeds may leave it as it was.
uint32_t PlatLastError();

// Time: milliseconds since system start, 32 bits, wrapping.
uint32_t PlatTickCount();
// The same with the time the machine slept left out (the unbiased interrupt
// time on Win32), also 32 bits and wrapping: a gap that opens between the
// two clocks is time asleep.
uint32_t PlatAwakeMs();

// Host messages: queued to the window's thread; never waits for the host.
// Returns false when the message was not queued (a null or gone window, a
// full queue).
bool PlatPostMessage(PlatWindow window, uint32_t message, uintptr_t wParam,
                     intptr_t lParam);

// Settings profile (INI file). The file is named by its UTF-16 path, as the
// host gave it, so that any path the host can name works; sections, keys
// and values are ANSI text, and the file keeps the encoding it has (a new
// file is ANSI). The section is read whole (the core parses it, as the
// key reader would); values are written one key at a time, at most
// kProfileTextMax characters.
typedef char16_t PlatWideChar;
static const uint32_t kProfileTextMax = 4095;
// False (with the OS error) when the value could not be written: the file
// read-only, its folder gone, no room.
bool PlatProfileWriteText(const PlatWideChar *file, const char *section,
                          const char *key, const char *value);
// The section's lines as the file holds them ("key=value", comments and
// lines without "=" too, as the system gives them), each with its NUL and
// one more NUL after the last, in one read of the file; cut to fit outSize
// bytes (at least 2, at most 32768) and then ending in two NULs. Returns
// the bytes before the last NUL (outSize - 2 when the section was cut).
uint32_t PlatProfileReadSection(const PlatWideChar *file, const char *section,
                                char *out, uint32_t outSize);
// The settings file watched, by its folder's change records: a change of
// any other file of the folder is no news. A watch has a signal for
// PlatWaitAny that stays raised once a read of the records has ended,
// until PlatWatchArm starts the next; PlatWatchOpen starts the first.
// Null (with the OS error) when the folder cannot be watched: it is not
// there (ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND), or the system gives
// no change records for it (ERROR_INVALID_FUNCTION, a share without them).
typedef struct PlatWatchRecord *PlatWatch;
enum PlatWatchNews : uint32_t {
  kWatchNoNews = 0,   // records of other files only, or none yet
  kWatchFileNews = 1, // the file written, made, removed or renamed onto, or
                      // records lost (a full buffer) and its size, time or
                      // presence differ from the last look
  kWatchEnded = 2,    // the read failed (with the OS error): the watch is
                      // of no more use, close it
};
PlatWatch PlatWatchOpen(const PlatWideChar *file);
PlatSignal PlatWatchSignal(PlatWatch watch);
// The read that ended, once the signal is raised (kWatchNoNews while it
// is still in flight); the next read waits for PlatWatchArm, so that a
// busy folder costs the caller the wakes it chooses and no more.
PlatWatchNews PlatWatchTake(PlatWatch watch);
// False (with the OS error) when the next read cannot be started.
bool PlatWatchArm(PlatWatch watch);
// The folder at the file's path, beside the one watched: the records
// never tell of the watched folder itself (removed, renamed, made again).
// When the file is missing, the watch lets go of the folder for the look
// (some systems keep a removed folder while any handle of it is open), and
// the file may come back unrecorded meanwhile.
enum PlatFolderState : uint32_t {
  kFolderSame = 0,     // the one watched, the file in it
  kFolderNoFile = 1,   // the one watched, without the file
  kFolderGone = 2,     // no folder at the path
  kFolderReplaced = 3, // another folder at the path
  kFolderFileBack = 4, // the one watched, the file in it again: read it
};
PlatFolderState PlatWatchLook(PlatWatch watch);
// Cancels the read in flight, collects it, and ends the watch; a read
// that never completes leaves its record to the system for good. The Win32
// side keeps the folder's handle of the last watch ended for the next
// PlatWatchOpen of the same folder (and closes it when the module is
// unloaded): under Wine the close of a watched folder's handle holds the
// wineserver, and every thread of the host with it, for 10-20 ms.
void PlatWatchClose(PlatWatch watch);
// Every call on a watch is made by one thread at a time.
// A value read as UTF-16, for a path the ANSI code page may not spell (a
// UTF-16 file holds any): empty for a missing key, cut to outSize - 1
// units.
void PlatProfileReadWide(const PlatWideChar *file, const char *section,
                         const char *key, PlatWideChar *out, uint32_t outSize);

// Threads. Every thread holds its own reference to this module and drops
// it as its very last act, so the module's code stays mapped while any of
// its threads runs, whenever the host unloads it. name says what the
// thread is for (the test double picks threads by it). PlatThreadStart
// returns null when no thread could be made. PlatThreadWait returns true
// only when the thread has ended within the time given; PlatThreadKill is
// the last resort of a stop. Closing the handle of a running thread lets
// it run on by itself.
typedef uint32_t (*PlatThreadProc)(void *parameter);
PlatThread PlatThreadStart(PlatThreadProc proc, void *parameter,
                           const char *name);
bool PlatThreadWait(PlatThread thread, uint32_t timeoutMs);
void PlatThreadKill(PlatThread thread);
// A killed thread never drops its module reference itself. Once a
// PlatThreadWait after PlatThreadKill has seen it end, this drops the
// reference for it (if it had not dropped it just before it was killed),
// so the module can be unloaded. Never for a thread that may still run.
void PlatThreadDropKilled(PlatThread thread);
void PlatThreadClose(PlatThread thread);

// The module lock: one per loaded module, taken by the exports so that a
// host calling them from two threads at once has them run one after the
// other. Not recursive: an export that holds it must not call another.
void PlatModuleLock();
void PlatModuleUnlock();
// Takes the module lock only when no other thread holds it: true when
// taken (then PlatModuleUnlock), false at once otherwise.
bool PlatModuleTryLock();

// Pause and wake. A kStaysRaised signal, once raised, stays raised (a stop
// is never missed); a kResetsOnWake signal is lowered again by the wait it
// wakes. PlatSignalWait returns true when the signal is raised (at once or
// within the time); PlatWaitAny (below) waits for several.
enum PlatSignalMode : uint32_t { kStaysRaised = 1, kResetsOnWake = 2 };
static const uint32_t kWaitForever = 0xFFFFFFFFu;
PlatSignal PlatSignalCreate(PlatSignalMode mode);
void PlatSignalRaise(PlatSignal signal);
bool PlatSignalWait(PlatSignal signal, uint32_t timeoutMs);
void PlatSignalClose(PlatSignal signal);

// The machine's sleep: PlatResumeWatchOpen asks the system to raise signal
// each time the machine resumes from sleep or hibernation, until
// PlatResumeWatchClose. Null (with the OS error) when the system gives no
// such notification; *neverComes is set when it takes the request but will
// never deliver it (a stub, as under Wine). Open and close on one thread.
typedef struct PlatResumeWatchRecord *PlatResumeWatch;
PlatResumeWatch PlatResumeWatchOpen(PlatSignal signal, bool *neverComes);
void PlatResumeWatchClose(PlatResumeWatch watch);

// Files, for the trace, named by UTF-16 paths. PlatFileAppend writes
// length bytes at the end of the file at path (made when missing) and
// gives the file's size after the write; PlatFileReplace moves from onto
// to, replacing it.
bool PlatFileAppend(const PlatWideChar *path, const char *text,
                    uint32_t length, uint64_t *sizeAfter);
bool PlatFileReplace(const PlatWideChar *from, const PlatWideChar *to);
// One line of text for a debugger (OutputDebugString on Win32).
void PlatDebugOutput(const char *text);
// The same for UTF-16 text, which can hold any path.
void PlatDebugOutputWide(const PlatWideChar *text);
// The local wall-clock time.
struct PlatLocalTime {
  uint16_t year, month, day, hour, minute, second, millisecond;
};
void PlatGetLocalTime(PlatLocalTime *out);

// Memory for the life of the process, private to it: size bytes of address
// space reserved, none of it committed yet, or null (with the OS error)
// when it cannot be had. It has no name and is never released: what is
// posted to the host points into it, and the host may read a message long
// after the module has gone. PlatMemoryCommit makes size bytes from at
// (within such a block) usable, zero when first committed; committing
// again what is committed changes nothing. False with the OS error.
void *PlatMemoryReserve(uint32_t size);
bool PlatMemoryCommit(void *at, uint32_t size);
// Memory for a while: size bytes, zero and usable, or null (with the OS
// error); PlatMemoryGive returns the whole block to the system, so that a
// large record made at each start leaves nothing behind at its stop.
void *PlatMemoryTake(uint32_t size);
void PlatMemoryGive(void *block);

// Windows: true when window names a window that exists.
bool PlatIsWindow(PlatWindow window);
// Whose window it is: none (null, or no window at all), this process's, or
// another's: a window of another process, or HWND_BROADCAST, which stands
// for every top-level window of every process. A message posted to one of
// those would hand another process an address in this one.
enum PlatWindowOwner : uint32_t {
  kWindowNone = 0,
  kWindowOurs = 1,
  kWindowForeign = 2,
};
PlatWindowOwner PlatWindowOwnerOf(PlatWindow window);
// A signal raised once the thread that made window has ended (the system
// then destroys the windows it made), for a wait to hold; null (with the
// OS error) when window is no window of this process or its thread cannot
// be opened. It stays raised: its holder closes it (PlatSignalClose) once
// woken.
PlatSignal PlatWindowThreadSignal(PlatWindow window);

// Network (TCP over IPv4 and IPv6). PlatNetStartup takes scratch storage
// for the socket library's start-up information; each successful start-up
// is balanced by exactly one PlatNetCleanup.
bool PlatNetStartup(void *scratch, size_t scratchSize);
void PlatNetCleanup();

// An address of either family, with its port.
enum PlatFamily : uint16_t { kFamilyIPv4 = 4, kFamilyIPv6 = 6 };
struct PlatAddress {
  uint16_t family;   // kFamilyIPv4 or kFamilyIPv6
  uint16_t port;     // in host byte order
  uint32_t scope;    // the IPv6 scope (interface) id, 0 for none
  uint8_t bytes[16]; // network byte order; IPv4 uses the first four
};
// Asks the system's resolver for every address of name, of both families,
// in the system's order, at most capacity of them (ports 0); blocks for as
// long as it takes and cannot be woken. False (with the resolver's error)
// when there is none.
bool PlatLookupName(const char *name, PlatAddress *out, uint32_t capacity,
                    uint32_t *count);

// A stream is a TCP socket with one operation in flight at a time (a
// connect, then receive after receive) that never blocks: it starts and
// completes later, raising the stream's signal, which the caller waits on
// together with everything else it waits for (PlatWaitAny). Every call on
// a stream, its close included, is made by the one thread that owns it.
typedef struct PlatStreamRecord *PlatStream;
enum PlatIoState : int32_t {
  kIoFailed = -1, // the operation failed: PlatLastError says why
  kIoPending = 0, // started; the stream's signal is raised when it ends
  kIoDone = 1,    // ended (at once, or by the time the signal was raised)
};
// A socket of the family and its signal, or null (with the OS error) when
// none is had.
PlatStream PlatStreamOpen(uint16_t family);
// TCP keep-alive on the stream: the first probe after idleMs without
// traffic, then one every intervalMs, so a peer that vanished without
// closing is noticed and the receive fails.
bool PlatStreamKeepAlive(PlatStream stream, uint32_t idleMs,
                         uint32_t intervalMs);
// Asks the system to send a connect's first SYN only, so that a refused
// connect fails at once: Windows otherwise sends it again for about 2 s
// after a refusal, and a server that listens again meanwhile is reached
// only at the next of those. Meant for loopback, where nothing is lost on
// the way for a retry to make up for. False (with the OS error) where the
// system has no such option; the connect then keeps the system's retries.
bool PlatStreamNoConnectRetries(PlatStream stream);
// Starts connecting to the address (of the stream's family) and its port.
PlatIoState PlatStreamConnect(PlatStream stream, const PlatAddress *address);
// Starts receiving at most capacity bytes into buffer, which must stay
// untouched until the receive has ended. Done: *received is the count, 0
// when the peer closed (an end that leaves an error on the socket, as a
// keep-alive that found the peer gone, fails instead).
PlatIoState PlatStreamReceive(PlatStream stream, char *buffer,
                              int32_t capacity, int32_t *received);
// The operation in flight as it stands, without waiting: still pending,
// or its outcome (for a receive, *received as above). One that ended at
// once can be collected here once more, until the next one starts, so a
// caller may leave it for its wait (its signal is raised) and take it then.
PlatIoState PlatStreamResult(PlatStream stream, int32_t *received);
// Raised when the operation in flight ends; lowered when the next starts.
PlatSignal PlatStreamSignal(PlatStream stream);
// Ending a stream takes three calls, so that a caller can end several
// under one deadline of its own: cancel each, collect each, close each.
// Until the operation in flight has been collected, the system may still
// write into the stream's record and the operation's buffer.
// PlatStreamCancel asks the system to end the operation in flight and
// returns at once; a cancelled operation still completes, later.
void PlatStreamCancel(PlatStream stream);
// Waits up to timeoutMs for the operation in flight to complete; true once
// none is in flight (also when there was none), false when it had still
// not completed when the time ran out.
bool PlatStreamCollect(PlatStream stream, uint32_t timeoutMs);
// Closes the socket. The stream is freed when no operation is in flight
// (true); one whose operation was never collected is left as it is, its
// record and signal alive for the system to write into, and false tells
// the caller to leave the operation's buffer alone for good too. Either
// way the stream is never used again.
bool PlatStreamClose(PlatStream stream);

// The one wait: until one of count signals (at most kWaitSignalsMax) is
// raised or timeoutMs passes. Returns the lowest index of those raised, so
// the first signal is never starved by the others; kWaitTimedOut when the
// time ran out first, kWaitFailed (with the OS error) when the wait could
// not be made. A kResetsOnWake signal is lowered by the wait it wakes.
static const uint32_t kWaitSignalsMax = 64;
static const int32_t kWaitTimedOut = -1;
static const int32_t kWaitFailed = -2;
int32_t PlatWaitAny(const PlatSignal *signals, uint32_t count,
                    uint32_t timeoutMs);
// The same without waiting, for the signals after the one a wait gave:
// the lowest index of those raised (lowering it when it is kResetsOnWake),
// kWaitTimedOut when none is, kWaitFailed as above.
int32_t PlatRaisedAny(const PlatSignal *signals, uint32_t count);

// Dialog. PlatRunDialog shows the dialog template templateId of this
// module modally over parent and returns when it has been closed; while it
// is open, handler gets kDialogInit once and kDialogCommand for every
// command (control id, notification code left out), each with context.
enum PlatDialogEvent : uint32_t {
  kDialogInit = 1,
  kDialogCommand = 2,
  kDialogTimer = 3, // the dialog's timer (PlatDialogStartTimer) came round
  kDialogDraw = 4,  // owner-drawn control controlId is to be drawn now
};
typedef void (*PlatDialogHandler)(PlatDialog dialog, PlatDialogEvent event,
                                  uint32_t controlId, void *context);
void PlatRunDialog(PlatWindow parent, uint32_t templateId,
                   PlatDialogHandler handler, void *context);
void PlatDialogSetText(PlatDialog dialog, uint32_t controlId, const char *text);
// Reads at most maxCount - 1 characters and the NUL.
void PlatDialogGetText(PlatDialog dialog, uint32_t controlId, char *text,
                       uint32_t maxCount);
void PlatDialogClose(PlatDialog dialog, uint32_t result);
// The dialog's timer: kDialogTimer every periodMs on the dialog's thread
// until it is stopped or the dialog closes (which ends it with the
// dialog). False when no timer could be had.
bool PlatDialogStartTimer(PlatDialog dialog, uint32_t periodMs);
void PlatDialogStopTimer(PlatDialog dialog);
// A list control's rows, replacing those it had; each row's columns are
// parted by tabs, which stop at tabStops (in dialog units). Row selected
// is shown selected (kPlatNoRow: none); setting it tells no handler.
static const int32_t kPlatNoRow = -1;
void PlatDialogSetRows(PlatDialog dialog, uint32_t controlId,
                       const char *const *rows, uint32_t count,
                       const uint32_t *tabStops, uint32_t tabCount,
                       int32_t selected);
// The row of the list the user selected (kPlatNoRow: none). A list that
// tells its selection sends a kDialogCommand of its own id when it changes.
int32_t PlatDialogSelectedRow(PlatDialog dialog, uint32_t controlId);
void PlatDialogEnable(PlatDialog dialog, uint32_t controlId, bool enabled);
// Moves the focus to the control, as the dialog's own Tab would (an edit
// field's text is then selected).
void PlatDialogFocus(PlatDialog dialog, uint32_t controlId);
// Asks for the owner-drawn control to be drawn again (kDialogDraw).
void PlatDialogRedraw(PlatDialog dialog, uint32_t controlId);
// Draws shapes into the owner-drawn control whose kDialogDraw is being
// handled (at no other time). Places are in kCanvasUnits across and down
// the control, whatever its size in pixels; a width or height of 0 is one
// pixel. The inks are the system's own colours, so the picture follows the
// user's colour scheme.
static const uint16_t kCanvasUnits = 1000;
enum PlatShapeKind : uint16_t { kShapeFill = 1, kShapeFrame = 2 };
enum PlatInk : uint16_t {
  kInkBack = 1,  // the background of a window
  kInkText = 2,  // its text
  kInkMark = 3,  // the colour of a selection
  kInkFaint = 4, // text that is not available
};
struct PlatShape {
  uint16_t kind;
  uint16_t ink;
  uint16_t x, y, width, height;
};
void PlatDialogDrawShapes(PlatDialog dialog, const PlatShape *shapes,
                          uint32_t count);
// The full path of the file the profile calls read for file, as the
// dialog shows text (a character it cannot show as '?'): a bare file name
// is the Windows folder's, any other relative path follows the current
// directory.
void PlatProfileFullPath(const PlatWideChar *file, char *out, uint32_t outSize);
// A message the user must acknowledge, modal over owner (a dialog or a
// window; null: none), with the module's caption.
void PlatShowMessage(PlatWindow owner, const char *caption, const char *text);
// The system's text for an OS error, on one line without a final full stop
// ("" when it has none), cut to fit outSize.
void PlatErrorText(uint32_t error, char *out, uint32_t outSize);

} // extern "C"

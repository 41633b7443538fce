/*
 * RcModule.h - the contract between a host application and the
 * QuorvelClient remote-control module (QuorvelClient.RcModule).
 * sample_host\sample_host.c, beside this include\ folder in the Windows
 * kit (tools/sample_host/ in the sources), is a complete host in C. This
 * header compiles without a warning as C89, C99, C11 and C++.
 *
 * A host, all on one thread (the one that runs the window's message loop):
 *   1. loads the module (LoadLibrary) and finds the four exports by name;
 *   2. calls RcGetInfo with an RcModuleInfo naming its window and its
 *      settings file, before any other export;
 *   3. calls RcStart, and RcShowDialog when the user asks for the options;
 *   4. handles RC_BUTTON_MESSAGE with wParam RC_BUTTON_EVENT in the window
 *      procedure of hwndNotify: lParam points at the button name, 8-bit
 *      ANSI text owned by the module. The text stays readable and
 *      unchanged for the life of the process, also after RcStop and
 *      FreeLibrary and across a reload of the module, so a button still
 *      queued when the host unloads the module reads right; the host must
 *      not write to it;
 *   5. calls RcStop before it unloads the module. RcStop returns within
 *      5 s in every case, every wait in it included (it takes about a
 *      millisecond; see "Stopping" below for the worst cases).
 *
 * The window. hwndNotify must be a real window owned by the thread that
 * runs the message loop: the buttons are posted to it. A message-only
 * window (CreateWindowEx with parent HWND_MESSAGE) needs no display and is
 * the simplest choice. A null or invalid window is accepted (RcGetInfo and
 * RcStart still return 1, the module connects and reads), but every button
 * then goes nowhere; check what CreateWindowEx returned. The settings key
 * Trace=<file> makes the module write a trace, which says so at start.
 * A window of another process, and HWND_BROADCAST, are refused: RcGetInfo
 * still returns 1 but keeps no window, as if null had been given, and
 * nothing is ever posted to them (a post would hand that process an
 * address in yours). The window is checked again at start and at every
 * post, so a handle that comes to name another process's window (yours
 * destroyed, its value reused) gets nothing either. The trace says so once
 * a start.
 *
 * The settings path is the UTF-16 path of the host's INI file, of at most
 * 259 UTF-16 units; a longer one is refused and the earlier path stays. A
 * missing file means the defaults (server 127.0.0.1, port 8765). It is
 * read as the system's profile calls read it: a bare file name
 * ("host.ini") is the file of that name in the Windows folder, a relative
 * path with a folder ("conf\\host.ini", ".\\host.ini") follows the current
 * directory at each read and write, and a full path is itself; a host
 * passes a full path to be sure. The trace names the file each start
 * reads, by its full path, and the dialog shows it.
 *
 * Return values. RcGetInfo: 0 when info is null or cbSize is below
 * RC_MODULE_INFO_SIZE (nothing is changed); 1 otherwise, whatever the
 * window and path hold. RcStart: 1 when the client was created and its
 * worker started; 0 when there was no memory for it, or when called while
 * an options dialog opened without a running client is open. A 1 does not
 * mean connected: the module keeps trying to reach the server until
 * RcStop, and says nothing to the host about it.
 *
 * Call orders and what each does:
 *   - RcGetInfo again: the new window gets the next button at once; the
 *     new path is used from the next RcStart or RcShowDialog. A host that
 *     rebuilds its window may destroy the old one first: the module counts
 *     the host as gone only when the window it holds is still not a window
 *     2 s later, so a new window handed over within 2 s keeps every
 *     button after it (those posted to the gone window in between are
 *     lost, as posts to any gone window are).
 *   - RcStart before RcGetInfo: runs on the defaults with no window, so no
 *     button arrives anywhere.
 *   - RcStart while running: the running client is stopped completely,
 *     then a new one starts on the settings read afresh from the file.
 *   - RcStop without a running client, or twice: does nothing.
 *   - RcShowDialog while running: a modal dialog on the calling thread that
 *     edits the running client; buttons go on arriving meanwhile (the
 *     dialog's loop dispatches them). OK and Apply first check each number
 *     field whole (Port 1-65535, the delays any 32-bit number): a field
 *     the settings file would not take is named in a message with its
 *     range and gets the focus, and nothing is stored or saved (OK leaves
 *     the dialog open); Cancel never checks. Then they write the file and
 *     put it in force at once: Delay1 and Delay2 from the next event, a new
 *     Host or Port (another server, not another spelling of the same one)
 *     by ending the connection and connecting to it at once, the file's
 *     other keys as read again. A save that fails is said in a message
 *     with the system's reason; the dialog stays open and nothing changes.
 *   - The settings file edited while running (by any program): the module
 *     watches the file's folder and puts a change in force within about a
 *     tenth of a second after the file stops changing, as the dialog does;
 *     a press under way keeps its hold rules until it ends, and Trace
 *     waits for the next RcStart. A folder that cannot be watched (a share
 *     without change notifications) is said in the trace, and then an edit
 *     counts from the next RcStart.
 *   - RcShowDialog with nothing running: the settings are loaded for the
 *     dialog and written back to the file when it closes.
 *   - RcShowDialog while its dialog is open (from the dialog's own message
 *     loop): returns at once; one options dialog at a time.
 *   - RcStop while the dialog shows the running client: the client stops
 *     at once, and the dialog goes on editing its settings until it closes.
 *
 * The server's event lines, which any server must send as text over TCP:
 *     <code hex> <repeat count hex> <button> <remote>\n
 * e.g. "000000000000a1b2 00 KEY_PLAY TV\n": read as the C format
 * "%llx %x %s %[^\n]" reads them (white space between the fields; the
 * button name has no spaces, the remote name runs to the end of the line).
 * A line is at most 4095 bytes before its line feed; a longer line, or one
 * whose four fields do not convert, is skipped and the next line is read.
 *
 * The repeat rule. By default only the button name and the time count; the
 * code, the repeat count and the remote are not used (the settings keys
 * NewPressFromCount, Remotes, NoRepeat and Delay1.<button> put the repeat
 * count and the remote to use; see "Settings" in the kit's
 * README-windows.txt, or README.md in the sources). A button other than
 * the last one passed on passes at once. The same button as the last one
 * passed on passes only when Delay1 ms (default 1000) have gone by since
 * then, and after that every Delay2 ms (default 200); a gap of 10 s or
 * more makes it wait Delay1 again. So with the defaults a genuine second
 * press of the same button within Delay1 of the first is dropped, like a
 * repeat; the settings key NewPressFromCount=1 lets such a press pass.
 *
 * Long presses and releases (settings keys LongPress.<button> and Release,
 * under "Settings" as well): such buttons also post generated names,
 * <button>_LONG when held past their time and <button>_UP when a press
 * ends. A press ends by time, so these come late by up to ReleaseGap ms.
 * RcStop posts nothing more: a host treats RcStop as the release of every
 * held button.
 *
 * Stopping. RcStop wakes the worker, which cancels every connect and
 * receive it has open and collects their completions, all of them within
 * 1 s together, and ends. A worker that has not ended within 3 s is ended
 * by force; once it is seen to be gone (within 0.75 s more), the module
 * reference it held is dropped, so FreeLibrary can still unload the module,
 * and the connections it left are ended as above. Nothing is closed twice.
 * A connection whose operation the system never completes, even cancelled
 * (a broken network provider), is left as it is, and so is the client's
 * memory it may still write into: about 20 KiB kept for the life of the
 * process, said in the trace. A killed worker that is not seen to end
 * keeps its module reference and everything it held, for the same reason.
 *
 * Safety nets, not ways to use the module:
 *   - Each distinct name is stored once per load of the module, up to
 *     2048 names in 64 KiB; a new name past that (or one the system has
 *     no memory for) is not posted. A server that sends 1920 names fills
 *     the store for that load, across stops and starts; the rest is kept
 *     for the names the hold keys make. The names are in private memory of
 *     the host's process that no other process can find, never freed: the
 *     process keeps at most 64 KiB per load that posted names (committed
 *     a 4 KiB page at a time as names come; a load that started reserves
 *     64 KiB of address space). A reload posts a name from a copy of its
 *     own: compare names by text, not by address. The module posts at
 *     most 100 buttons a second (a burst of 100); more are dropped.
 *   - RcStart, RcStop and RcShowDialog called from two threads at once run
 *     one after the other under a module-wide lock: no worker or handle is
 *     leaked.
 *   - FreeLibrary without RcStop does not pull the code from under the
 *     module's threads: each holds its own reference to the module and
 *     drops it as its last act. Such an orphaned worker ends by itself once
 *     the window given to RcGetInfo has been no window of yours for 2 s,
 *     and the module is then unloaded. It finds the window gone at once
 *     when the thread that made the window ends (within about 2 s of that
 *     end), or at the first button it cannot post; on a quiet connection
 *     to a window destroyed by a thread that lives on, at its next look,
 *     which comes 30 s after the last button and then ever less often, at
 *     least every 5 minutes (so within about 5 minutes at the latest).
 *   - A client that was never given a window of yours (none, an invalid
 *     one, or one refused as above) and is left running by FreeLibrary
 *     without RcStop runs for good: the module cannot know that FreeLibrary
 *     happened, so its worker keeps its reference (the module stays
 *     loaded), keeps connecting and reading, posts nothing, and ends with
 *     the process. Call RcStop before FreeLibrary; a host that might not
 *     must give a window of its own, whose end then ends the worker.
 *   - A Port that is not a number of 1-65535 means 8765, and an empty Host
 *     means 127.0.0.1 (the dialog shows the Host the file holds).
 */
#ifndef QUORVEL_RC_MODULE_H
#define QUORVEL_RC_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
typedef HWND RcWindow;
typedef WCHAR RcWideChar;
#define RC_CALL __cdecl
#else
/* Native builds of the portable core use the same record with host types. */
typedef void *RcWindow;
typedef uint16_t RcWideChar;
#define RC_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One byte: 1 true, 0 false. */
typedef uint8_t RcBool;

/* The button message: posted to hwndNotify for every accepted button. */
#define RC_BUTTON_MESSAGE 0x0400u /* WM_USER */
#define RC_BUTTON_EVENT 0x01023004u

/* The event server's TCP port when the settings name none: the port a
   server listens on by default. */
#define RC_DEFAULT_PORT 8765

/* The smallest cbSize RcGetInfo accepts: sizeof(RcModuleInfo) of the
   module's own width, 212 bytes for the 32-bit module and 224 for the
   64-bit one (its pointers take 8 bytes, and hwndNotify is aligned to 8).
   A host of either width sets cbSize = sizeof(RcModuleInfo). */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define RC_MODULE_INFO_SIZE 212u
#else
#define RC_MODULE_INFO_SIZE 224u
#endif
#define RC_DISPLAY_NAME_CHARS 100

/* Owned by the host and passed by pointer to RcGetInfo. */
typedef struct RcModuleInfo {
  uint32_t cbSize;             /* in: at least RC_MODULE_INFO_SIZE */
  RcWindow hwndNotify;         /* in: receives the button messages */
  const RcWideChar *settingsPath; /* in: UTF-16 INI path, or NULL */
  RcWideChar displayName[RC_DISPLAY_NAME_CHARS]; /* out */
} RcModuleInfo;

/* RC_LAYOUT_CHECK(condition, name) fails the build when condition is false:
   static_assert in C++11 and later, _Static_assert in C11 and later, and
   before those an array type whose size would be negative, which every C
   and C++ compiler rejects. Each check is at file scope, where an unused
   typedef draws no warning. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define RC_LAYOUT_CHECK(condition, name) static_assert(condition, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && \
    __STDC_VERSION__ >= 201112L
#define RC_LAYOUT_CHECK(condition, name) _Static_assert(condition, #name)
#else
#define RC_LAYOUT_CHECK(condition, name) \
  typedef char RcLayoutCheck_##name[(condition) ? 1 : -1]
#endif

#if defined(_WIN32) && !defined(_WIN64)
/* The layout is fixed for 32-bit hosts. */
RC_LAYOUT_CHECK(sizeof(RcModuleInfo) == 212, RcModuleInfo_is_212_bytes);
RC_LAYOUT_CHECK(offsetof(RcModuleInfo, cbSize) == 0, cbSize_at_0);
RC_LAYOUT_CHECK(offsetof(RcModuleInfo, hwndNotify) == 4, hwndNotify_at_4);
RC_LAYOUT_CHECK(offsetof(RcModuleInfo, settingsPath) == 8, settingsPath_at_8);
RC_LAYOUT_CHECK(offsetof(RcModuleInfo, displayName) == 12,
                displayName_at_12);
#endif

#if defined(_WIN64)
/* The layout is fixed for 64-bit hosts too: the natural one. */
RC_LAYOUT_CHECK(sizeof(RcModuleInfo) == 224, RcModuleInfo_is_224_bytes);
RC_LAYOUT_CHECK(offsetof(RcModuleInfo, cbSize) == 0, cbSize_at_0);
RC_LAYOUT_CHECK(offsetof(RcModuleInfo, hwndNotify) == 8, hwndNotify_at_8);
RC_LAYOUT_CHECK(offsetof(RcModuleInfo, settingsPath) == 16,
                settingsPath_at_16);
RC_LAYOUT_CHECK(offsetof(RcModuleInfo, displayName) == 24,
                displayName_at_24);
#endif

/* Ordinals 1 to 4 of the export table, all with the C calling convention. */
RcBool RC_CALL RcGetInfo(RcModuleInfo *info);
void RC_CALL RcShowDialog(RcWindow parent);
RcBool RC_CALL RcStart(void);
void RC_CALL RcStop(void);

/* Pointer types for hosts that bind the exports with GetProcAddress. */
typedef RcBool(RC_CALL *RcGetInfoFn)(RcModuleInfo *info);
typedef void(RC_CALL *RcShowDialogFn)(RcWindow parent);
typedef RcBool(RC_CALL *RcStartFn)(void);
typedef void(RC_CALL *RcStopFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_RC_MODULE_H */

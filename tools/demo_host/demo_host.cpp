// demo_host: a minimal host application for the module. It loads the
// module by path, hands it a message-only window and a settings file,
// starts it, and prints every button message with the time since the start
// and since the previous button, until a time limit, a given button or
// Ctrl-C. Then it stops the module and prints how long the stop took.
//
//   demo_host MODULE [--settings INI | --port N] [--seconds N]
//                    [--until BUTTON] [--dialog [--learn] [--select ROW@MS]]
//
// Map: options; a settings file for --port; the dialog's closer; load and
// bind the module, and a host window that prints each button (both from
// win32_host); RcGetInfo and RcStart; message loop; RcStop, timed.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "RcModule.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "resource_ids.h"

namespace {

const DWORD kDefaultSeconds = 30;
const double kMsPerSecond = 1000.0;
const int kExitUsage = 2;

struct Options {
  const char *module = nullptr;
  char settings[MAX_PATH] = {};
  unsigned long port = 0; // 0: the settings file's, or the default
  DWORD seconds = kDefaultSeconds;
  bool dialog = false;
  const char *until = nullptr; // ends at this button, when given
  // In the dialog: Learn clicked once it is open; a press's row selected
  // (-1: none) selectAtMs after it opened.
  bool learn = false;
  int selectRow = -1;
  DWORD selectAtMs = 0;
};

HANDLE gQuit = nullptr;
LARGE_INTEGER gFrequency, gStart, gPrevious;
int gButtons = 0;
const char *gUntil = nullptr;
DWORD gDialogMs = 0;
bool gLearn = false;
int gSelectRow = -1;
DWORD gSelectAtMs = 0;

double MsSince(const LARGE_INTEGER &from, const LARGE_INTEGER &to) {
  return kMsPerSecond * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(gFrequency.QuadPart);
}

// The host window has copied the name while handling the message, as the
// contract asks, and stamped the time of its arrival.
void PrintButton(const Received &button) {
  if (button.wParam != RC_BUTTON_EVENT) return;
  const char *name = button.name.c_str();
  if (gButtons == 0)
    printf("%8.0f ms  %-16s\n", MsSince(gStart, button.counter), name);
  else
    printf("%8.0f ms  %-16s (+%.0f ms)\n", MsSince(gStart, button.counter),
           name, MsSince(gPrevious, button.counter));
  fflush(stdout);
  gPrevious = button.counter;
  ++gButtons;
  if (gUntil != nullptr && strcmp(name, gUntil) == 0) SetEvent(gQuit);
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  SetEvent(gQuit);
  return TRUE;
}

int Usage() {
  fprintf(stderr, "usage: demo_host MODULE [--settings INI | --port N] "
                  "[--seconds N] [--until BUTTON] [--dialog]\n"
                  "  --settings INI  settings file (default: demo_host.ini "
                  "beside this program;\n"
                  "                  where there is no such file, the "
                  "defaults apply)\n"
                  "  --port N        the server's port on 127.0.0.1 (a "
                  "settings file of the host's own)\n"
                  "  --seconds N     run for N seconds (default %lu; Ctrl-C "
                  "ends earlier)\n"
                  "  --until BUTTON  end as soon as BUTTON arrives\n"
                  "  --dialog        open the module's options dialog "
                  "after the start; it needs a display\n"
                  "                  and closes by itself, as Cancel, "
                  "after --seconds\n"
                  "  --learn         in the dialog, click Learn my remote "
                  "once it is open\n"
                  "  --select ROW@MS in the dialog, select the press of row "
                  "ROW (0: the newest)\n"
                  "                  MS ms after it opened\n",
          kDefaultSeconds);
  return kExitUsage;
}

bool ParseOptions(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--settings") == 0 && i + 1 < argc) {
      snprintf(o->settings, sizeof o->settings, "%s", argv[++i]);
    } else if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      o->port = strtoul(argv[++i], nullptr, 10);
      if (o->port == 0 || o->port > 65535) return false;
    } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      o->seconds = strtoul(argv[++i], nullptr, 10);
    } else if (strcmp(argv[i], "--until") == 0 && i + 1 < argc) {
      o->until = argv[++i];
    } else if (strcmp(argv[i], "--dialog") == 0) {
      o->dialog = true;
    } else if (strcmp(argv[i], "--learn") == 0) {
      o->learn = true;
    } else if (strcmp(argv[i], "--select") == 0 && i + 1 < argc) {
      char *at = nullptr;
      o->selectRow = static_cast<int>(strtol(argv[++i], &at, 10));
      if (at == nullptr || *at != '@' || o->selectRow < 0) return false;
      o->selectAtMs = strtoul(at + 1, nullptr, 10);
    } else if (argv[i][0] != '-' && o->module == nullptr) {
      o->module = argv[i];
    } else {
      return false;
    }
  }
  if (o->module == nullptr) return false;
  // --port makes a settings file of the host's own, so that no user file
  // is written to.
  if (o->port != 0) {
    if (o->settings[0] != '\0') return false;
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    snprintf(o->settings, sizeof o->settings, "%sdemo_host-port-%lu.ini",
             folder, o->port);
    char text[64];
    snprintf(text, sizeof text, "[QuorvelClient]\r\nPort=%lu\r\n", o->port);
    WriteFileText(o->settings, text);
    return true;
  }
  if (o->settings[0] == '\0') {
    // Beside the program, with a full path: the profile functions would
    // look for a bare file name in the Windows directory.
    GetModuleFileNameA(nullptr, o->settings, sizeof o->settings);
    char *slash = strrchr(o->settings, '\\');
    snprintf(slash ? slash + 1 : o->settings,
             sizeof o->settings - (slash ? slash + 1 - o->settings : 0),
             "demo_host.ini");
  }
  return true;
}

// Dialogs are of the system's dialog class.
BOOL CALLBACK CancelIfDialog(HWND window, LPARAM) {
  char name[16];
  if (GetClassNameA(window, name, sizeof name) > 0 &&
      strcmp(name, "#32770") == 0)
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  char name[16];
  if (GetClassNameA(window, name, sizeof name) > 0 &&
      strcmp(name, "#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND *>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The dialog of the main thread once it is shown, or null after limitMs.
HWND DialogOf(DWORD mainThread, DWORD limitMs) {
  const DWORD pollMs = 20;
  HWND dialog = nullptr;
  for (DWORD waited = 0; dialog == nullptr && waited < limitMs;
       waited += pollMs) {
    EnumThreadWindows(mainThread, FindDialog,
                      reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr && WaitForSingleObject(gQuit, pollMs) == WAIT_OBJECT_0)
      return nullptr;
  }
  return dialog;
}

// The options dialog is modal on the main thread: a thread of its own
// does what the user would (Learn, a row selected) and closes it (as
// Cancel does) once the run's time is up, so that a dialog on a virtual
// display nobody looks at does not keep the host for ever.
DWORD WINAPI CloseDialogLater(LPVOID parameter) {
  const DWORD mainThread = static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
  const DWORD openedAt = GetTickCount();
  HWND dialog = DialogOf(mainThread, gDialogMs);
  if (dialog != nullptr && gLearn)
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_LEARN, BN_CLICKED), 0);
  if (dialog != nullptr && gSelectRow >= 0 &&
      WaitForSingleObject(gQuit, gSelectAtMs) != WAIT_OBJECT_0) {
    // As a click on the row: the selection, then the list's word of it.
    SendDlgItemMessageA(dialog, IDC_ROWS, LB_SETCURSEL,
                        static_cast<WPARAM>(gSelectRow), 0);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_ROWS, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_ROWS)));
  }
  // Ctrl-C ends the wait early, as it ends the run.
  const DWORD elapsed = GetTickCount() - openedAt;
  WaitForSingleObject(gQuit, elapsed < gDialogMs ? gDialogMs - elapsed : 0);
  EnumThreadWindows(mainThread, CancelIfDialog, 0);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();

  if (!LoadModule(options.module)) {
    fprintf(stderr, "demo_host: %s is not a remote-control module\n",
            options.module);
    return 1;
  }
  HostWindow window;
  window.OnButton(PrintButton);

  RcModuleInfo info = {};
  info.cbSize = sizeof info;
  info.hwndNotify = window.Handle();
  const std::wstring settings = Wide(options.settings);
  info.settingsPath = settings.c_str();
  if (!Module().getInfo(&info)) {
    fprintf(stderr, "demo_host: RcGetInfo refused the record\n");
    return 1;
  }
  char name[RC_DISPLAY_NAME_CHARS];
  WideCharToMultiByte(CP_ACP, 0, info.displayName, -1, name, sizeof name,
                      nullptr, nullptr);
  printf("loaded \"%s\", settings %s\n", name, options.settings);
  // A missing file is no fault: the module then runs on its defaults.
  if (GetFileAttributesA(options.settings) == INVALID_FILE_ATTRIBUTES)
    printf("(no such file: the module's defaults apply)\n");

  gQuit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  gUntil = options.until;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  QueryPerformanceFrequency(&gFrequency);
  QueryPerformanceCounter(&gStart);
  if (!Module().start()) {
    fprintf(stderr, "demo_host: RcStart failed\n");
    return 1;
  }
  printf("started; waiting for buttons for %lu s (Ctrl-C ends)\n",
         options.seconds);
  fflush(stdout);
  if (options.dialog) {
    gDialogMs = options.seconds * static_cast<DWORD>(kMsPerSecond);
    gLearn = options.learn;
    gSelectRow = options.selectRow;
    gSelectAtMs = options.selectAtMs;
    HANDLE closer = CreateThread(
        nullptr, 0, CloseDialogLater,
        reinterpret_cast<LPVOID>(static_cast<uintptr_t>(GetCurrentThreadId())),
        0, nullptr);
    Module().showDialog(nullptr);
    if (closer != nullptr) CloseHandle(closer);
  }

  const DWORD limitMs = options.seconds * static_cast<DWORD>(kMsPerSecond);
  const DWORD begun = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - begun;
    if (elapsed >= limitMs) break;
    const DWORD woke = MsgWaitForMultipleObjects(1, &gQuit, FALSE,
                                                 limitMs - elapsed, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }

  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  Module().stop();
  QueryPerformanceCounter(&after);
  printf("%d buttons received; RcStop took %.1f ms\n", gButtons,
         MsSince(before, after));
  UnloadModule();
  return 0;
}

/* sample_host: the smallest complete host of the remote-control module.
 * It loads the module, hands it a message-only window and a settings file,
 * starts it, prints every button until SECONDS have passed (or Ctrl-C, or
 * WM_QUIT), then stops and unloads it. With --dialog it opens the module's
 * options dialog instead of waiting, prints the buttons while the dialog is
 * open (its message loop is this thread's), and stops once it is closed.
 *
 *   sample_host [--dialog] MODULE SETTINGS.ini [SECONDS]
 *
 * Plain C (C89 and later) with the Windows API. It uses wmain, so that
 * the paths come in as UTF-16 as a host would pass them: MinGW-w64 builds
 * it with -municode, which makes wmain the program's entry.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "RcModule.h"

static DWORD gLoopThread;

static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wParam,
                                  LPARAM lParam) {
  /* The name is the module's text: read or copy it now, not later. */
  if (message == RC_BUTTON_MESSAGE && wParam == RC_BUTTON_EVENT) {
    printf("button %s\n", (const char *)lParam);
    fflush(stdout);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

static BOOL WINAPI OnCtrlC(DWORD event) {
  (void)event;
  PostThreadMessageW(gLoopThread, WM_QUIT, 0, 0);
  return TRUE;
}

/* Wide text (a path, the module's name) as the console's other output:
 * ANSI text, in a form that every C and C++ standard prints. */
static const char *Narrow(const wchar_t *text, char *out, int outSize) {
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out, outSize, NULL, NULL) == 0)
    out[0] = '\0';
  return out;
}

/* Says why LoadLibrary failed: the system's error, in words for the two a
 * new user meets most (193 and 126). */
static void SayWhyNotLoaded(const wchar_t *path, DWORD error) {
  const int bits = (int)(sizeof(void *) * 8);
  char text[2 * MAX_PATH];
  fprintf(stderr, "sample_host: %s did not load (error %lu",
          Narrow(path, text, sizeof text), (unsigned long)error);
  if (error == ERROR_BAD_EXE_FORMAT)
    fprintf(stderr, ": a module of the other width; this %d-bit host "
            "loads win%d\\QuorvelClient.RcModule", bits, bits);
  else if (error == ERROR_MOD_NOT_FOUND)
    fprintf(stderr, ": not found; check the path");
  fprintf(stderr, ")\n");
}

int wmain(int argc, wchar_t **argv) {
  UINT seconds;
  HMODULE module;
  RcGetInfoFn getInfo;
  RcStartFn start;
  RcStopFn stop;
  WNDCLASSW windowClass;
  HWND window;
  RcModuleInfo info;
  MSG msg;
  char name[2 * RC_DISPLAY_NAME_CHARS];
  int dialog = 0;
  RcShowDialogFn showDialog;

  if (argc > 1 && lstrcmpW(argv[1], L"--dialog") == 0) {
    dialog = 1;
    ++argv;
    --argc;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: sample_host [--dialog] MODULE SETTINGS.ini "
            "[SECONDS]\n"
            "  --dialog  open the module's options dialog, and stop when it "
            "is closed\n");
    return 2;
  }
  seconds = argc > 3 ? (UINT)_wtoi(argv[3]) : 60;
  module = LoadLibraryW(argv[1]);
  if (module == NULL) {
    SayWhyNotLoaded(argv[1], GetLastError());
    return 1;
  }
  /* Through void (*)(void), the type that any function pointer converts
   * to and from without a warning: GetProcAddress's type fits none of the
   * exports. */
  getInfo = (RcGetInfoFn)(void (*)(void))GetProcAddress(module, "RcGetInfo");
  start = (RcStartFn)(void (*)(void))GetProcAddress(module, "RcStart");
  stop = (RcStopFn)(void (*)(void))GetProcAddress(module, "RcStop");
  showDialog = (RcShowDialogFn)(void (*)(void))GetProcAddress(module,
                                                              "RcShowDialog");
  if (!getInfo || !start || !stop || (dialog && !showDialog)) {
    fprintf(stderr, "sample_host: not a remote-control module (no RcGetInfo, "
            "RcStart and RcStop exports)\n");
    return 1;
  }

  /* A message-only window needs no display; it belongs to this thread, so
   * the buttons come to this thread's message loop below. */
  ZeroMemory(&windowClass, sizeof windowClass);
  windowClass.lpfnWndProc = OnMessage;
  windowClass.hInstance = GetModuleHandleW(NULL);
  windowClass.lpszClassName = L"SampleHostWindow";
  RegisterClassW(&windowClass);
  window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                           HWND_MESSAGE, NULL, NULL, NULL);
  if (window == NULL) {
    fprintf(stderr, "sample_host: no window (error %lu)\n",
            (unsigned long)GetLastError());
    return 1;
  }

  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  info.hwndNotify = window;
  info.settingsPath = argv[2]; /* UTF-16, as the host names it */
  if (!getInfo(&info) || !start()) {
    fprintf(stderr, "sample_host: the module did not start\n");
    return 1;
  }
  printf("started: %s\n", Narrow(info.displayName, name, sizeof name));
  fflush(stdout);

  gLoopThread = GetCurrentThreadId();
  if (dialog) {
    /* Modal, with no owner (a message-only window cannot be one); its
     * loop dispatches the buttons to the window above meanwhile. */
    showDialog(NULL);
    stop();
    FreeLibrary(module);
    return 0;
  }
  SetConsoleCtrlHandler(OnCtrlC, TRUE);
  SetTimer(NULL, 0, seconds * 1000, NULL); /* a WM_TIMER ends the loop */
  while (GetMessageW(&msg, NULL, 0, 0) > 0 && msg.message != WM_TIMER)
    DispatchMessageW(&msg);

  stop(); /* before FreeLibrary: it ends the module's thread */
  FreeLibrary(module);
  return 0;
}

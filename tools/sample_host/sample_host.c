/* sample_host: the smallest complete host of the remote-control module.
 * It loads the module, hands it a message-only window and a settings file,
 * starts it, prints every button until SECONDS have passed (or Ctrl-C, or
 * WM_QUIT), then stops and unloads it.
 *
 *   sample_host MODULE SETTINGS.ini [SECONDS]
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

int wmain(int argc, wchar_t **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: sample_host MODULE SETTINGS.ini [SECONDS]\n");
    return 2;
  }
  const UINT seconds = argc > 3 ? (UINT)_wtoi(argv[3]) : 60;
  HMODULE module = LoadLibraryW(argv[1]);
  /* Through void *: GetProcAddress's type fits none of the exports. */
  RcGetInfoFn getInfo =
      (RcGetInfoFn)(void *)GetProcAddress(module, "RcGetInfo");
  RcStartFn start = (RcStartFn)(void *)GetProcAddress(module, "RcStart");
  RcStopFn stop = (RcStopFn)(void *)GetProcAddress(module, "RcStop");
  if (module == NULL || !getInfo || !start || !stop) {
    fprintf(stderr, "sample_host: not a remote-control module\n");
    return 1;
  }

  /* A message-only window needs no display; it belongs to this thread, so
   * the buttons come to this thread's message loop below. */
  WNDCLASSW windowClass = {0};
  windowClass.lpfnWndProc = OnMessage;
  windowClass.hInstance = GetModuleHandleW(NULL);
  windowClass.lpszClassName = L"SampleHostWindow";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0,
                                0, HWND_MESSAGE, NULL, NULL, NULL);
  if (window == NULL) {
    fprintf(stderr, "sample_host: no window (error %lu)\n", GetLastError());
    return 1;
  }

  RcModuleInfo info = {0};
  info.cbSize = sizeof info;
  info.hwndNotify = window;
  info.settingsPath = argv[2]; /* UTF-16, as the host names it */
  if (!getInfo(&info) || !start()) {
    fprintf(stderr, "sample_host: the module did not start\n");
    return 1;
  }
  printf("started: %ls\n", info.displayName);
  fflush(stdout);

  gLoopThread = GetCurrentThreadId();
  SetConsoleCtrlHandler(OnCtrlC, TRUE);
  SetTimer(NULL, 0, seconds * 1000, NULL); /* a WM_TIMER ends the loop */
  MSG msg;
  while (GetMessageW(&msg, NULL, 0, 0) > 0 && msg.message != WM_TIMER)
    DispatchMessageW(&msg);

  stop(); /* before FreeLibrary: it ends the module's thread */
  FreeLibrary(module);
  return 0;
}

// demo_host: a minimal host application for the module. It loads the
// module by path, hands it a message-only window and a settings file,
// starts it, and prints every button message with the time since the start
// and since the previous button, until a time limit or Ctrl-C. Then it
// stops the module and prints how long the stop took.
//
//   demo_host MODULE [--settings INI] [--seconds N] [--dialog]
//
// Map: options; load and bind the module; window; RcGetInfo and RcStart;
// message loop; RcStop, timed.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "RcModule.h"

namespace {

const char kWindowClass[] = "QuorvelDemoHost";
const DWORD kDefaultSeconds = 30;

struct Options {
  const char *module = nullptr;
  char settings[MAX_PATH] = {};
  DWORD seconds = kDefaultSeconds;
  bool dialog = false;
};

HANDLE gQuit = nullptr;
LARGE_INTEGER gFrequency, gStart, gPrevious;
int gButtons = 0;

double MsSince(const LARGE_INTEGER &from, const LARGE_INTEGER &to) {
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(gFrequency.QuadPart);
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam,
                          LPARAM lParam) {
  if (message == RC_BUTTON_MESSAGE && wParam == RC_BUTTON_EVENT) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // The name is read while the message is handled, as the contract asks.
    const char *name = reinterpret_cast<const char *>(lParam);
    if (gButtons == 0)
      printf("%8.0f ms  %-16s\n", MsSince(gStart, now), name);
    else
      printf("%8.0f ms  %-16s (+%.0f ms)\n", MsSince(gStart, now), name,
             MsSince(gPrevious, now));
    fflush(stdout);
    gPrevious = now;
    ++gButtons;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

BOOL WINAPI OnConsoleEvent(DWORD) {
  SetEvent(gQuit);
  return TRUE;
}

int Usage() {
  fprintf(stderr, "usage: demo_host MODULE [--settings INI] [--seconds N] "
                  "[--dialog]\n"
                  "  --settings INI  settings file (default: demo_host.ini "
                  "beside this program)\n"
                  "  --seconds N     run for N seconds (default %lu; Ctrl-C "
                  "ends earlier)\n"
                  "  --dialog        open the module's options dialog "
                  "after the start\n",
          kDefaultSeconds);
  return 2;
}

bool ParseOptions(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--settings") == 0 && i + 1 < argc) {
      snprintf(o->settings, sizeof o->settings, "%s", argv[++i]);
    } else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      o->seconds = strtoul(argv[++i], nullptr, 10);
    } else if (strcmp(argv[i], "--dialog") == 0) {
      o->dialog = true;
    } else if (argv[i][0] != '-' && o->module == nullptr) {
      o->module = argv[i];
    } else {
      return false;
    }
  }
  if (o->module == nullptr) return false;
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

template <typename T> T Bind(HMODULE module, const char *name) {
  return reinterpret_cast<T>(
      reinterpret_cast<void *>(GetProcAddress(module, name)));
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return Usage();

  HMODULE module = LoadLibraryA(options.module);
  if (module == nullptr) {
    fprintf(stderr, "demo_host: cannot load %s (error %lu)\n", options.module,
            GetLastError());
    return 1;
  }
  RcGetInfoFn getInfo = Bind<RcGetInfoFn>(module, "RcGetInfo");
  RcStartFn start = Bind<RcStartFn>(module, "RcStart");
  RcStopFn stop = Bind<RcStopFn>(module, "RcStop");
  RcShowDialogFn showDialog = Bind<RcShowDialogFn>(module, "RcShowDialog");
  if (getInfo == nullptr || start == nullptr || stop == nullptr) {
    fprintf(stderr, "demo_host: %s is not a remote-control module\n",
            options.module);
    return 1;
  }

  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kWindowClass;
  RegisterClassExA(&wc);
  HWND window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, wc.hInstance, nullptr);

  wchar_t settings[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, options.settings, -1, settings, MAX_PATH);
  RcModuleInfo info = {};
  info.cbSize = sizeof info;
  info.hwndNotify = window;
  info.settingsPath = settings;
  if (!getInfo(&info)) {
    fprintf(stderr, "demo_host: RcGetInfo refused the record\n");
    return 1;
  }
  char name[RC_DISPLAY_NAME_CHARS];
  WideCharToMultiByte(CP_ACP, 0, info.displayName, -1, name, sizeof name,
                      nullptr, nullptr);
  printf("loaded \"%s\", settings %s\n", name, options.settings);

  gQuit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  QueryPerformanceFrequency(&gFrequency);
  QueryPerformanceCounter(&gStart);
  if (!start()) {
    fprintf(stderr, "demo_host: RcStart failed\n");
    return 1;
  }
  printf("started; waiting for buttons for %lu s (Ctrl-C ends)\n",
         options.seconds);
  fflush(stdout);
  if (options.dialog && showDialog != nullptr) showDialog(nullptr);

  const DWORD limitMs = options.seconds * 1000;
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
  stop();
  QueryPerformanceCounter(&after);
  printf("%d buttons received; RcStop took %.1f ms\n", gButtons,
         MsSince(before, after));
  DestroyWindow(window);
  FreeLibrary(module);
  return 0;
}

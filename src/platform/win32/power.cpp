// Win32 side of the seam: the machine's sleep.
//
// Map: the awake time (the unbiased interrupt time); the resume
// notification (powrprof.dll loaded once, the registration, its callback,
// the stub under Wine); closing it.
//
// powrprof.dll is loaded at run time by its full path in the system
// folder, so the module's import list stays with the core system libraries
// and a file of that name beside the host is never loaded in its place.
// It is loaded at the first watch and then kept: loading it costs about a
// millisecond under Wine, which every RcStart on the host's thread would
// otherwise pay again.
#include <windows.h>

#include <string.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/win32/power_events.h"

namespace {

// The registration's records as the system lays them out (powrprof.h's
// DEVICE_NOTIFY_SUBSCRIBE_PARAMETERS; the cross compiler's headers lack
// them): a callback and its context, asked for with DEVICE_NOTIFY_CALLBACK.
typedef ULONG(CALLBACK *NotifyCallback)(PVOID context, ULONG type,
                                        PVOID setting);
struct NotifySubscribe {
  NotifyCallback callback;
  PVOID context;
};
const DWORD kDeviceNotifyCallback = 2;
typedef DWORD(WINAPI *RegisterProc)(DWORD flags, HANDLE recipient,
                                    PVOID *registration);
typedef DWORD(WINAPI *UnregisterProc)(PVOID registration);
typedef BOOL(WINAPI *UnbiasedTimeProc)(PULONGLONG time);

const wchar_t kPowerLibrary[] = L"\\powrprof.dll";
// The unbiased interrupt time counts in units of 100 ns.
const ULONGLONG kUnitsPerMs = 10000;

template <typename Proc> Proc Find(HMODULE module, const char *name) {
  // Through void *: a cast from FARPROC to another function type draws a
  // warning, and the types are the system's promise anyway.
  return reinterpret_cast<Proc>(
      reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// Wine takes the registration and never calls back (it has no sleep of its
// own); its ntdll is the one that names its version.
bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace

// One registration, and what its callback needs while it lasts.
struct PlatResumeWatchRecord {
  PVOID registration;
  HANDLE signal;
  NotifySubscribe subscribe;
};

namespace {

// Called on a thread of the system's: it only raises the signal. Both
// resume events may come for one resume (the automatic one always, the
// other when a user is there); the signal merges them, and the worker
// takes a second wake soon after the first as the same one.
ULONG CALLBACK OnPowerEvent(PVOID context, ULONG type, PVOID) {
  if (type == PBT_APMRESUMEAUTOMATIC || type == PBT_APMRESUMESUSPEND)
    SetEvent(static_cast<PlatResumeWatchRecord *>(context)->signal);
  return ERROR_SUCCESS;
}

// The power library's two procedures, or why they are missing, found once
// for the module's life. Watches may be opened on different host threads,
// so the one load is an InitOnce: whoever comes first loads, the others
// wait for it and read what it found. A failure is kept too: a system
// without the library or its procedures will not gain them while it runs.
//
// The library is left to the process, never freed, not even at the
// module's detach. The system allows a FreeLibrary there only when the
// process is not ending (else the library may already have been torn
// down), so that would take a call from DllMain told which detach it is;
// it would gain nothing, as a system library that stays mapped costs no
// more than its pages, shared with every other process. A host that
// unloads the module and loads it again finds the library still there, and
// the load only counts it once more.
struct PowerLibrary {
  RegisterProc registerProc;
  UnregisterProc unregisterProc;
  DWORD error;
};
INIT_ONCE gPowerLoad = INIT_ONCE_STATIC_INIT;
PowerLibrary gPower;

BOOL CALLBACK LoadPowerLibrary(PINIT_ONCE, PVOID, PVOID *) {
  wchar_t path[MAX_PATH + sizeof kPowerLibrary / sizeof kPowerLibrary[0]];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    gPower.error = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
    return TRUE;
  }
  memcpy(path + length, kPowerLibrary, sizeof kPowerLibrary);
  const HMODULE library = LoadLibraryW(path);
  if (library == nullptr) {
    gPower.error = GetLastError();
    return TRUE;
  }
  gPower.registerProc =
      Find<RegisterProc>(library, "PowerRegisterSuspendResumeNotification");
  gPower.unregisterProc =
      Find<UnregisterProc>(library, "PowerUnregisterSuspendResumeNotification");
  if (gPower.registerProc == nullptr || gPower.unregisterProc == nullptr) {
    // Nothing of it will be called: the library need not stay.
    gPower.registerProc = nullptr;
    gPower.unregisterProc = nullptr;
    gPower.error = ERROR_PROC_NOT_FOUND;
    FreeLibrary(library);
  }
  return TRUE;
}

} // namespace

uint32_t PlatAwakeMs() {
  // Windows 7 and later; before, the tick count itself, so no gap shows.
  static std::atomic<UnbiasedTimeProc> found{nullptr};
  UnbiasedTimeProc query = found.load(std::memory_order_relaxed);
  if (query == nullptr) {
    query = Find<UnbiasedTimeProc>(GetModuleHandleW(L"kernel32.dll"),
                                   "QueryUnbiasedInterruptTime");
    if (query == nullptr) return GetTickCount();
    found.store(query, std::memory_order_relaxed);
  }
  ULONGLONG units = 0;
  if (!query(&units)) return GetTickCount();
  return static_cast<uint32_t>(units / kUnitsPerMs);
}

PlatResumeWatch PlatResumeWatchOpen(PlatSignal signal, bool *neverComes) {
  *neverComes = false;
  // The callback always succeeds, so the once is always done after this.
  InitOnceExecuteOnce(&gPowerLoad, LoadPowerLibrary, nullptr, nullptr);
  if (gPower.registerProc == nullptr) {
    SetLastError(gPower.error);
    return nullptr;
  }
  PlatResumeWatchRecord *watch = static_cast<PlatResumeWatchRecord *>(
      HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *watch));
  if (watch == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  watch->signal = static_cast<HANDLE>(signal);
  watch->subscribe.callback = OnPowerEvent;
  watch->subscribe.context = watch;
  const DWORD error = gPower.registerProc(
      kDeviceNotifyCallback, &watch->subscribe, &watch->registration);
  if (error == ERROR_SUCCESS) {
    *neverComes = RunsUnderWine();
    return watch;
  }
  HeapFree(GetProcessHeap(), 0, watch);
  SetLastError(error);
  return nullptr;
}

void PlatResumeWatchClose(PlatResumeWatch watch) {
  if (watch == nullptr) return;
  // The registration goes first, so that no new callback starts; then the
  // record it reads. The library stays (see PowerLibrary).
  gPower.unregisterProc(watch->registration);
  HeapFree(GetProcessHeap(), 0, watch);
}

void Win32DeliverPowerEvent(PlatResumeWatch watch, uint32_t powerEvent) {
  watch->subscribe.callback(watch->subscribe.context, powerEvent, nullptr);
}

// Win32 side of the seam: threads and signals.
//
// Every thread takes its own reference to the module before it starts and
// drops it with FreeLibraryAndExitThread, which returns nowhere: a host
// that unloads the module while one of its threads still runs (a lookup
// that hangs, a host that forgets RcStop) cannot pull the code from under
// it.
#include <windows.h>

#include "platform/platform.h"

namespace {

// The seam's thread procedure uses the C calling convention and Windows
// calls a thread's start routine as WINAPI, so a small record carries the
// procedure, its parameter and the module reference across to a
// trampoline.
struct StartRecord {
  PlatThreadProc proc;
  void *parameter;
  HMODULE module;
};

DWORD WINAPI Trampoline(LPVOID argument) {
  const StartRecord record = *static_cast<StartRecord *>(argument);
  HeapFree(GetProcessHeap(), 0, argument);
  const uint32_t result = record.proc(record.parameter);
  FreeLibraryAndExitThread(record.module, result);
}

// Keeps the error of a failed call across the clean-up after it.
void FailWith(DWORD error) { SetLastError(error); }

} // namespace

// The name is for the test double and for the reader of this code; naming
// a Win32 thread needs Windows 10, and the module also runs on older ones.
PlatThread PlatThreadStart(PlatThreadProc proc, void *parameter,
                           const char *) {
  StartRecord *record = static_cast<StartRecord *>(
      HeapAlloc(GetProcessHeap(), 0, sizeof(StartRecord)));
  if (record == nullptr) {
    FailWith(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  record->proc = proc;
  record->parameter = parameter;
  // The address of the trampoline names this module, whatever its file is
  // called; the flag makes this a counted reference, like LoadLibrary.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&Trampoline),
                          &record->module)) {
    const DWORD error = GetLastError();
    HeapFree(GetProcessHeap(), 0, record);
    FailWith(error);
    return nullptr;
  }
  HANDLE thread = CreateThread(nullptr, 0, Trampoline, record, 0, nullptr);
  if (thread == nullptr) {
    const DWORD error = GetLastError();
    FreeLibrary(record->module);
    HeapFree(GetProcessHeap(), 0, record);
    FailWith(error);
  }
  return thread;
}

bool PlatThreadWait(PlatThread thread, uint32_t timeoutMs) {
  return WaitForSingleObject(static_cast<HANDLE>(thread), timeoutMs) ==
         WAIT_OBJECT_0;
}

void PlatThreadKill(PlatThread thread) {
  TerminateThread(static_cast<HANDLE>(thread), 0);
}

void PlatThreadClose(PlatThread thread) { CloseHandle(static_cast<HANDLE>(thread)); }

PlatSignal PlatSignalCreate(PlatSignalMode mode) {
  // A manual-reset event stays raised until closed; an auto-reset one is
  // lowered by the wait that it wakes.
  return CreateEventA(nullptr, mode == kStaysRaised ? TRUE : FALSE, FALSE,
                      nullptr);
}

void PlatSignalRaise(PlatSignal signal) { SetEvent(static_cast<HANDLE>(signal)); }

bool PlatSignalWait(PlatSignal signal, uint32_t timeoutMs) {
  return WaitForSingleObject(static_cast<HANDLE>(signal), timeoutMs) ==
         WAIT_OBJECT_0;
}

int PlatSignalWaitAny(PlatSignal first, PlatSignal second, uint32_t timeoutMs) {
  // WaitForMultipleObjects reports the lowest index of those raised.
  const HANDLE both[2] = {static_cast<HANDLE>(first),
                          static_cast<HANDLE>(second)};
  const DWORD woke = WaitForMultipleObjects(2, both, FALSE, timeoutMs);
  if (woke == WAIT_OBJECT_0) return 1;
  if (woke == WAIT_OBJECT_0 + 1) return 2;
  return 0;
}

void PlatSignalClose(PlatSignal signal) { CloseHandle(static_cast<HANDLE>(signal)); }

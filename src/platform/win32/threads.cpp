// Win32 side of the seam: the worker thread and the stop signal.
#include <windows.h>

#include "platform/platform.h"

namespace {

// The seam's thread procedure uses the C calling convention and Windows
// calls a thread's start routine as WINAPI, so a small record carries the
// procedure and its parameter across to a trampoline.
struct StartRecord {
  PlatThreadProc proc;
  void *parameter;
};

DWORD WINAPI Trampoline(LPVOID argument) {
  StartRecord record = *static_cast<StartRecord *>(argument);
  HeapFree(GetProcessHeap(), 0, argument);
  return record.proc(record.parameter);
}

} // namespace

PlatThread PlatThreadStart(PlatThreadProc proc, void *parameter) {
  StartRecord *record = static_cast<StartRecord *>(
      HeapAlloc(GetProcessHeap(), 0, sizeof(StartRecord)));
  if (record == nullptr) return nullptr;
  record->proc = proc;
  record->parameter = parameter;
  HANDLE thread = CreateThread(nullptr, 0, Trampoline, record, 0, nullptr);
  if (thread == nullptr) HeapFree(GetProcessHeap(), 0, record);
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

PlatSignal PlatSignalCreate() {
  // Manual reset: once raised it stays raised, so a stop is never missed by
  // a worker that was not waiting at the moment it came.
  return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

void PlatSignalRaise(PlatSignal signal) { SetEvent(static_cast<HANDLE>(signal)); }

bool PlatSignalWait(PlatSignal signal, uint32_t timeoutMs) {
  return WaitForSingleObject(static_cast<HANDLE>(signal), timeoutMs) ==
         WAIT_OBJECT_0;
}

void PlatSignalClose(PlatSignal signal) { CloseHandle(static_cast<HANDLE>(signal)); }

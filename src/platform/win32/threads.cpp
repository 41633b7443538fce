// Win32 side of the seam: threads, signals and the one wait.
//
// Map: starting a thread (its module reference and trampoline); waiting
// for, killing and closing it; signals; the wait for any of several.
//
// Every thread takes its own reference to the module before it starts and
// drops it with FreeLibraryAndExitThread, which returns nowhere: a host
// that unloads the module while one of its threads still runs (a lookup
// that hangs, a host that forgets RcStop) cannot pull the code from under
// it. A thread ended by force never gets there; the stop that killed it
// drops the reference for it once it has seen it end.
#include <windows.h>

#include <atomic>
#include <new>

#include "platform/platform.h"

namespace {

// The seam's thread procedure uses the C calling convention and Windows
// calls a thread's start routine as WINAPI, so a record carries the
// procedure, its parameter and the module reference across to a
// trampoline. The record is the seam's PlatThread: the thread and the
// holder of the handle both use it, and the last of them frees it.
struct ThreadRecord {
  HANDLE handle;
  PlatThreadProc proc;
  void *parameter;
  HMODULE module;
  // True until the module reference has been dropped, by the thread as it
  // ends or, for a thread killed before that, by PlatThreadDropKilled:
  // whoever clears it drops the reference, so it is dropped exactly once.
  std::atomic<bool> holdsModule;
  std::atomic<int32_t> users; // the thread and the handle's holder
};

void Release(ThreadRecord *record) {
  if (record->users.fetch_sub(1) == 1) {
    record->~ThreadRecord();
    HeapFree(GetProcessHeap(), 0, record);
  }
}

DWORD WINAPI Trampoline(LPVOID argument) {
  ThreadRecord *record = static_cast<ThreadRecord *>(argument);
  const uint32_t result = record->proc(record->parameter);
  const HMODULE module = record->module;
  const bool drop = record->holdsModule.exchange(false);
  // A kill that lands between the two leaks the record: a few bytes, and
  // never a record freed under a thread.
  Release(record);
  if (drop) FreeLibraryAndExitThread(module, result);
  ExitThread(result);
}

// Keeps the error of a failed call across the clean-up after it.
void FailWith(DWORD error) { SetLastError(error); }

ThreadRecord *RecordOf(PlatThread thread) {
  return static_cast<ThreadRecord *>(thread);
}

} // namespace

// The name is for the test double and for the reader of this code; naming
// a Win32 thread needs Windows 10, and the module also runs on older ones.
PlatThread PlatThreadStart(PlatThreadProc proc, void *parameter,
                           const char *) {
  void *memory = HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadRecord));
  if (memory == nullptr) {
    FailWith(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  ThreadRecord *record = new (memory) ThreadRecord;
  record->proc = proc;
  record->parameter = parameter;
  record->holdsModule.store(true);
  record->users.store(2);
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
  record->handle = CreateThread(nullptr, 0, Trampoline, record, 0, nullptr);
  if (record->handle == nullptr) {
    const DWORD error = GetLastError();
    FreeLibrary(record->module);
    HeapFree(GetProcessHeap(), 0, record);
    FailWith(error);
    return nullptr;
  }
  return record;
}

bool PlatThreadWait(PlatThread thread, uint32_t timeoutMs) {
  return WaitForSingleObject(RecordOf(thread)->handle, timeoutMs) ==
         WAIT_OBJECT_0;
}

void PlatThreadKill(PlatThread thread) {
  TerminateThread(RecordOf(thread)->handle, 0);
}

void PlatThreadDropKilled(PlatThread thread) {
  ThreadRecord *record = RecordOf(thread);
  // Still set: the thread was killed before it could drop the reference or
  // give up its use of the record, so both are done for it here.
  if (record->holdsModule.exchange(false)) {
    FreeLibrary(record->module);
    Release(record);
  }
}

void PlatThreadClose(PlatThread thread) {
  ThreadRecord *record = RecordOf(thread);
  CloseHandle(record->handle);
  Release(record);
}

PlatSignal PlatSignalCreate(PlatSignalMode mode) {
  // A manual-reset event stays raised until closed; an auto-reset one is
  // lowered by the wait that it wakes. It has no name, so no other process
  // can open it or make it first.
  return CreateEventA(nullptr, mode == kStaysRaised ? TRUE : FALSE, FALSE,
                      nullptr);
}

void PlatSignalRaise(PlatSignal signal) { SetEvent(static_cast<HANDLE>(signal)); }

bool PlatSignalWait(PlatSignal signal, uint32_t timeoutMs) {
  return WaitForSingleObject(static_cast<HANDLE>(signal), timeoutMs) ==
         WAIT_OBJECT_0;
}

int32_t PlatWaitAny(const PlatSignal *signals, uint32_t count,
                    uint32_t timeoutMs) {
  // The seam's limit is the system's: WaitForMultipleObjects takes at most
  // MAXIMUM_WAIT_OBJECTS handles, and at least one.
  static_assert(kWaitSignalsMax <= MAXIMUM_WAIT_OBJECTS,
                "the seam's limit fits the system's");
  if (count == 0 || count > kWaitSignalsMax) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kWaitFailed;
  }
  HANDLE handles[kWaitSignalsMax];
  for (uint32_t i = 0; i < count; ++i)
    handles[i] = static_cast<HANDLE>(signals[i]);
  // Waiting for any one, WaitForMultipleObjects reports the lowest index of
  // those raised, and lowers only that one when it is an auto-reset event.
  const DWORD woke = WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
  if (woke < WAIT_OBJECT_0 + count)
    return static_cast<int32_t>(woke - WAIT_OBJECT_0);
  if (woke == WAIT_TIMEOUT) return kWaitTimedOut;
  // WAIT_FAILED leaves its error. A mutex left by its thread
  // (WAIT_ABANDONED) cannot be among the seam's signals, which are all
  // events; were one there, it would count as a failure.
  if (woke != WAIT_FAILED) SetLastError(ERROR_INVALID_HANDLE);
  return kWaitFailed;
}

int32_t PlatRaisedAny(const PlatSignal *signals, uint32_t count) {
  return PlatWaitAny(signals, count, 0);
}

void PlatSignalClose(PlatSignal signal) { CloseHandle(static_cast<HANDLE>(signal)); }

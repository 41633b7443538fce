/*
 * Counts this process's threads by filtering a snapshot of the whole system's threads, which
 * cannot be limited to one process.
 */
#include "host_process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

size_t CountThreads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  // The calling thread always exists, so 0 can only mean failure.
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  size_t count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more;
       more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++count;
  CloseHandle(snapshot);
  return count;
}

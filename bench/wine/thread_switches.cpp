// Map: find this process's Linux id (map a marker file, look for it in
// every Z:\proc\PID\maps); list Z:\proc\PID\task (a directory per thread,
// named by its Linux id); read each thread's schedstat (its processor
// time) and status file (its two switch counts); the delta of two
// snapshots, thread by thread.
#include "thread_switches.h"

#include "bench_measure.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const char kProcDirectory[] = "Z:\\proc";
const char kVoluntary[] = "\nvoluntary_ctxt_switches:";
const char kNonvoluntary[] = "\nnonvoluntary_ctxt_switches:";
// A status file is about 1.5 KiB, the counts near its end; a schedstat
// file is one short line.
const DWORD kStatusSize = 8192;
const DWORD kReadChunk = 65536;
// One page, so that the marker is surely mapped from the file.
const DWORD kMarkerSize = 4096;
const int kPathSize = MAX_PATH;
const int kNameSize = 64;
const int kDecimalBase = 10;

bool IsNumber(const char *name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// Reads the whole file at path into text (at most size - 1 bytes, then a
// terminating zero); false with the OS error when it cannot. Files under
// /proc give their size as 0, so the file is read until its end.
bool ReadWhole(const char *path, char *text, DWORD size, DWORD &error) {
  HANDLE file = CreateFileA(path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  DWORD held = 0;
  DWORD got = 0;
  bool readOk = true;
  do {
    readOk = ReadFile(file, text + held, size - 1 - held, &got, nullptr) != 0;
    held += got;
  } while (readOk && got > 0 && held < size - 1);
  if (!readOk) error = GetLastError();
  CloseHandle(file);
  text[held] = '\0';
  return readOk;
}

// True when the file at path holds needle; a maps file may be long, so it
// is read in chunks, each searched with the end of the one before.
bool FileHolds(const char *path, const char *needle) {
  HANDLE file = CreateFileA(path, GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string window;
  static char chunk[kReadChunk];
  DWORD got = 0;
  bool found = false;
  const size_t keep = strlen(needle);
  while (!found && ReadFile(file, chunk, kReadChunk, &got, nullptr) &&
         got > 0) {
    window.append(chunk, got);
    found = window.find(needle) != std::string::npos;
    if (window.size() > keep) window.erase(0, window.size() - keep);
  }
  CloseHandle(file);
  return found;
}

// The count after label in text; false when the label is missing.
bool CountAfter(const char *text, const char *label, uint64_t &count) {
  const char *at = strstr(text, label);
  if (at == nullptr) return false;
  count = strtoull(at + strlen(label), nullptr, kDecimalBase);
  return true;
}

// Reads one thread's two counts and its processor time; false (with the
// OS error, or 0 when the file holds no counts) when it cannot.
bool ReadThread(uint32_t pid, const char *name, ThreadSwitches &thread,
                DWORD &error) {
  char path[kPathSize];
  snprintf(path, sizeof path, "%s\\%u\\task\\%s\\schedstat",
           kProcDirectory, pid, name);
  static char text[kStatusSize];
  if (!ReadWhole(path, text, kStatusSize, error)) return false;
  thread.cpuNs = strtoull(text, nullptr, kDecimalBase);
  snprintf(path, sizeof path, "%s\\%u\\task\\%s\\status", kProcDirectory,
           pid, name);
  if (!ReadWhole(path, text, kStatusSize, error)) return false;
  uint64_t voluntary = 0;
  uint64_t nonvoluntary = 0;
  if (!CountAfter(text, kVoluntary, voluntary) ||
      !CountAfter(text, kNonvoluntary, nonvoluntary)) {
    error = 0;
    return false;
  }
  thread.linuxThreadId =
      static_cast<uint32_t>(strtoul(name, nullptr, kDecimalBase));
  thread.switches = voluntary + nonvoluntary;
  return true;
}

// The process whose maps file lists marker, or 0.
uint32_t ProcessListing(const char *marker, DWORD &error) {
  char pattern[kPathSize];
  snprintf(pattern, sizeof pattern, "%s\\*", kProcDirectory);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return 0;
  }
  uint32_t pid = 0;
  do {
    if (!IsNumber(found.cFileName)) continue;
    char maps[kPathSize];
    snprintf(maps, sizeof maps, "%s\\%s\\maps", kProcDirectory,
             found.cFileName);
    if (FileHolds(maps, marker))
      pid = static_cast<uint32_t>(
          strtoul(found.cFileName, nullptr, kDecimalBase));
  } while (pid == 0 && FindNextFileA(find, &found));
  FindClose(find);
  return pid;
}

const ThreadSwitches *Find(const SwitchSnapshot &snapshot, uint32_t id) {
  for (const ThreadSwitches &t : snapshot.threads)
    if (t.linuxThreadId == id) return &t;
  return nullptr;
}

} // namespace

uint32_t OwnLinuxProcess(DWORD &error) {
  error = 0;
  char directory[kPathSize];
  if (GetTempPathA(sizeof directory, directory) == 0) {
    error = GetLastError();
    return 0;
  }
  // The Windows process id and the counter make the name unique among the
  // processes of this machine.
  char name[kNameSize];
  snprintf(name, sizeof name, "qc-bench-marker-%lu-%lld.bin",
           GetCurrentProcessId(),
           static_cast<long long>(CounterNow().QuadPart));
  const std::string path = std::string(directory) + name;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return 0;
  }
  static char page[kMarkerSize];
  DWORD written = 0;
  uint32_t pid = 0;
  HANDLE mapping = nullptr;
  const void *view = nullptr;
  if (!WriteFile(file, page, kMarkerSize, &written, nullptr) ||
      (mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0,
                                    nullptr)) == nullptr ||
      (view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) == nullptr)
    error = GetLastError();
  else
    pid = ProcessListing(name, error);
  if (view != nullptr) UnmapViewOfFile(view);
  if (mapping != nullptr) CloseHandle(mapping);
  CloseHandle(file);
  return pid;
}

SwitchSnapshot ReadSwitches(uint32_t pid) {
  SwitchSnapshot snapshot;
  char pattern[kPathSize];
  snprintf(pattern, sizeof pattern, "%s\\%u\\task\\*", kProcDirectory, pid);
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) {
    snapshot.error = GetLastError();
    return snapshot;
  }
  snapshot.ok = true;
  do {
    if (!IsNumber(found.cFileName)) continue;
    ThreadSwitches thread;
    DWORD error = 0;
    // A thread that ended between the listing and the read is not counted;
    // any other failure makes the snapshot unusable.
    if (ReadThread(pid, found.cFileName, thread, error))
      snapshot.threads.push_back(thread);
    else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      snapshot.ok = false;
      snapshot.error = error;
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
  if (snapshot.threads.empty()) snapshot.ok = false;
  return snapshot;
}

SwitchDelta Between(const SwitchSnapshot &before, const SwitchSnapshot &after,
                    const SwitchSnapshot *reference) {
  SwitchDelta delta;
  for (const ThreadSwitches &t : after.threads) {
    const ThreadSwitches *earlier = Find(before, t.linuxThreadId);
    const uint64_t since =
        earlier == nullptr ? t.switches : t.switches - earlier->switches;
    const uint64_t ranNs =
        earlier == nullptr ? t.cpuNs : t.cpuNs - earlier->cpuNs;
    delta.total += since;
    ++delta.threads;
    if (earlier == nullptr) ++delta.bornThreads;
    if (reference != nullptr && Find(*reference, t.linuxThreadId) == nullptr) {
      delta.ofUnlisted += since;
      delta.cpuNsOfUnlisted += ranNs;
      ++delta.unlistedThreads;
    }
  }
  for (const ThreadSwitches &t : before.threads)
    if (Find(after, t.linuxThreadId) == nullptr) ++delta.goneThreads;
  return delta;
}

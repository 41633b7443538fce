// Win32 side of the settings file's watch: the folder's change records
// (ReadDirectoryChangesW, overlapped, with an event of its own), each
// compared with the file's long and short names, the folder's identity
// looked at by its path (with the watch's handle let go when the file is
// missing), and the handle of the last watch ended kept for the next start.
//
// Map: the record and its names; the file's size and time, for a buffer
// that overflowed; the folder opened and its identity, looked at by its
// path first and by a handle when that shows a change; a read started,
// ended, cancelled; the folder looked at with its handle let go; the kept
// handle; the seam's calls.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/module_instance.h"

namespace {

// At most 64 KiB: a folder on a network share refuses a larger buffer.
const DWORD kRecordsSize = 64 * 1024;
const DWORD kNamesMax = MAX_PATH;
// A cancelled read completes at once on a local folder; a share may take
// a round trip. One that never completes leaves its record for good.
const DWORD kCancelWaitMs = 1000;
// What the records are asked for: a file's name (made, removed, renamed),
// its contents and its size.
const DWORD kRecordsWanted = FILE_NOTIFY_CHANGE_FILE_NAME |
                             FILE_NOTIFY_CHANGE_LAST_WRITE |
                             FILE_NOTIFY_CHANGE_SIZE;
// What a kept handle's read is narrowed to, so that the system keeps no
// record of the folder's traffic while no client watches.
const DWORD kRecordsWhileKept = FILE_NOTIFY_CHANGE_SECURITY;

struct FileLook {
  bool there;
  WIN32_FILE_ATTRIBUTE_DATA data;
};

} // namespace

struct PlatWatchRecord {
  HANDLE folder;
  HANDLE event; // manual reset: raised from a read's end to the next read
  OVERLAPPED overlapped;
  bool inFlight;
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  FileLook file; // the file as last looked at
  // The folder and the file at the path when a handle last found the
  // folder there to be the watched one.
  WIN32_FILE_ATTRIBUTE_DATA folderSeen;
  FileLook fileSeen;
  wchar_t folderPath[kNamesMax + 2];
  wchar_t filePath[kNamesMax + kNamesMax + 2];
  wchar_t longName[kNamesMax];
  wchar_t shortName[kNamesMax];
  // DWORD-aligned, as the records are.
  DWORD records[kRecordsSize / sizeof(DWORD)];
};

namespace {

PlatWatchRecord *gKept = nullptr;

const wchar_t *AsWide(const PlatWideChar *text) {
  return reinterpret_cast<const wchar_t *>(text);
}

DWORD Length(const wchar_t *text) {
  DWORD n = 0;
  while (text[n] != L'\0') ++n;
  return n;
}

bool SameName(const wchar_t *a, DWORD aLength, const wchar_t *b) {
  const DWORD bLength = Length(b);
  return bLength != 0 &&
         CompareStringOrdinal(a, static_cast<int>(aLength), b,
                              static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// The folder (up to the last separator; a bare name is in the Windows
// folder, where the profile functions look for it) and the file's name.
bool SplitPath(const wchar_t *path, PlatWatchRecord &w) {
  int last = -1;
  int length = 0;
  for (; path[length] != L'\0'; ++length)
    if (path[length] == L'\\' || path[length] == L'/') last = length;
  if (length == 0 || length - last - 1 >= static_cast<int>(kNamesMax)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (last < 0) {
    const UINT got = GetWindowsDirectoryW(w.folderPath, kNamesMax);
    if (got == 0 || got >= kNamesMax) return false;
  } else {
    if (last >= static_cast<int>(kNamesMax)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    memcpy(w.folderPath, path, static_cast<size_t>(last) * sizeof *path);
    // A file at a drive's root: the root itself, with its separator.
    const bool root = last == 0 || (last == 2 && path[1] == L':');
    w.folderPath[last] = root ? L'\\' : L'\0';
    w.folderPath[last + 1] = L'\0';
  }
  memcpy(w.longName, path + last + 1,
         static_cast<size_t>(length - last) * sizeof *path);
  const DWORD folderLength = Length(w.folderPath);
  memcpy(w.filePath, w.folderPath, folderLength * sizeof(wchar_t));
  DWORD at = folderLength;
  if (at > 0 && w.folderPath[at - 1] != L'\\') w.filePath[at++] = L'\\';
  memcpy(w.filePath + at, w.longName,
         (Length(w.longName) + 1) * sizeof(wchar_t));
  return true;
}

// The file's short name, when it has one of its own: a program may save
// it by that name, and the records then name it so.
void LearnShortName(PlatWatchRecord &w) {
  wchar_t shortPath[kNamesMax + kNamesMax + 2];
  w.shortName[0] = L'\0';
  const DWORD got = GetShortPathNameW(w.filePath, shortPath, kNamesMax * 2);
  if (got == 0 || got >= kNamesMax * 2) return;
  DWORD start = 0;
  for (DWORD i = 0; i < got; ++i)
    if (shortPath[i] == L'\\' || shortPath[i] == L'/') start = i + 1;
  if (got - start >= kNamesMax) return;
  memcpy(w.shortName, shortPath + start,
         (got - start + 1) * sizeof(wchar_t));
  if (SameName(w.shortName, Length(w.shortName), w.longName))
    w.shortName[0] = L'\0';
}

FileLook LookAtFile(const PlatWatchRecord &w) {
  FileLook look = {};
  look.there = GetFileAttributesExW(w.filePath, GetFileExInfoStandard,
                                    &look.data) != FALSE;
  return look;
}

bool SameLook(const FileLook &a, const FileLook &b) {
  if (a.there != b.there) return false;
  if (!a.there) return true;
  return a.data.nFileSizeLow == b.data.nFileSizeLow &&
         a.data.nFileSizeHigh == b.data.nFileSizeHigh &&
         CompareFileTime(&a.data.ftLastWriteTime, &b.data.ftLastWriteTime) ==
             0;
}

// The folder at the path by its path alone: under Wine a query the
// module's own process answers, with no request of the wineserver, where
// a handle and its identity cost about fifteen (the volume's serial is the
// mount manager's). False when nothing is at the path.
bool LookAtPath(const wchar_t *path, WIN32_FILE_ATTRIBUTE_DATA &data) {
  data = WIN32_FILE_ATTRIBUTE_DATA{};
  return GetFileAttributesExW(path, GetFileExInfoStandard, &data) != FALSE;
}

// A folder made at the path has times of its own, and the watched one a
// new last-write time whenever one of its names changes; its size and
// last access move without either.
bool SamePathLook(const WIN32_FILE_ATTRIBUTE_DATA &a,
                  const WIN32_FILE_ATTRIBUTE_DATA &b) {
  return a.dwFileAttributes == b.dwFileAttributes &&
         CompareFileTime(&a.ftCreationTime, &b.ftCreationTime) == 0 &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// The folder at the path, opened for its records and shared for
// everything: the watch must never be in the way of a program that
// writes, renames or deletes in the folder. False (with the OS error)
// when it cannot be had; its identity is in info.
bool OpenFolder(PlatWatchRecord &w, BY_HANDLE_FILE_INFORMATION &info) {
  w.folder = CreateFileW(w.folderPath, FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE |
                             FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                         nullptr);
  if (w.folder == INVALID_HANDLE_VALUE) return false;
  if (GetFileInformationByHandle(w.folder, &info)) return true;
  const DWORD error = GetLastError();
  CloseHandle(w.folder);
  w.folder = INVALID_HANDLE_VALUE;
  SetLastError(error);
  return false;
}

bool SameFolder(const PlatWatchRecord &w,
                const BY_HANDLE_FILE_INFORMATION &info) {
  return info.dwVolumeSerialNumber == w.volume &&
         info.nFileIndexHigh == w.indexHigh &&
         info.nFileIndexLow == w.indexLow;
}

// The folder now at the path. Its path first: while it and the file in it
// show what they showed when a handle last found the watched folder there,
// it is taken to be that one still (a folder put at the path in its place
// has other times, or its file has, and the file's next save gives it
// another). Otherwise a handle for its identity only, shared for
// everything and closed at once, so that it is in no one's way.
PlatFolderState LookAtFolder(PlatWatchRecord &w) {
  if (w.folder == INVALID_HANDLE_VALUE) return kFolderGone;
  // Removed while the watch holds it: on Windows the folder stays, its
  // name in use and refusing every open, until the last handle is closed
  // (unless the remover asked for the name to go at once).
  FILE_STANDARD_INFO standard = {};
  if (GetFileInformationByHandleEx(w.folder, FileStandardInfo, &standard,
                                   sizeof standard) &&
      standard.DeletePending)
    return kFolderGone;
  // Not there, or being deleted (which refuses every open on Windows).
  WIN32_FILE_ATTRIBUTE_DATA folder;
  if (!LookAtPath(w.folderPath, folder)) return kFolderGone;
  const FileLook file = LookAtFile(w);
  if (!SamePathLook(folder, w.folderSeen) || !SameLook(file, w.fileSeen)) {
    const HANDLE now = CreateFileW(w.folderPath, FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE |
                                       FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (now == INVALID_HANDLE_VALUE) return kFolderGone;
    BY_HANDLE_FILE_INFORMATION info = {};
    const BOOL known = GetFileInformationByHandle(now, &info);
    CloseHandle(now);
    if (!known) return kFolderGone;
    if (!SameFolder(w, info)) return kFolderReplaced;
    // Both looked at before the handle was opened: a folder put in its
    // place since shows other times at the next look.
    w.folderSeen = folder;
    w.fileSeen = file;
  }
  return file.there ? kFolderSame : kFolderNoFile;
}

bool StartRead(PlatWatchRecord &w, DWORD wanted) {
  const HANDLE event = w.event;
  ZeroMemory(&w.overlapped, sizeof w.overlapped);
  w.overlapped.hEvent = event;
  if (!ReadDirectoryChangesW(w.folder, w.records, kRecordsSize, FALSE, wanted,
                             nullptr, &w.overlapped, nullptr))
    return false;
  w.inFlight = true;
  return true;
}

// Cancels the read in flight and collects it: false when it did not
// complete in time, and the system may still write into the record.
bool EndRead(PlatWatchRecord &w) {
  if (!w.inFlight) return true;
  CancelIoEx(w.folder, &w.overlapped);
  if (WaitForSingleObject(w.event, kCancelWaitMs) != WAIT_OBJECT_0)
    return false;
  DWORD got = 0;
  GetOverlappedResult(w.folder, &w.overlapped, &got, FALSE);
  w.inFlight = false;
  return true;
}

void Free(PlatWatchRecord *w) {
  if (w->folder != INVALID_HANDLE_VALUE) CloseHandle(w->folder);
  if (w->event != nullptr) CloseHandle(w->event);
  VirtualFree(w, 0, MEM_RELEASE);
}

// The folder looked at with no handle of the watch's open. Under Wine a
// folder removed while a handle of it is open stays, for every program,
// until that handle is closed, and nothing tells that it is to go: no
// pending delete, the same identity at its path, new files can be made
// in it. So when the file is missing from a folder that looks the same
// (a folder removed whole loses its files first), the handle is let go
// and the folder opened again: gone then, or another, or the same, whose
// read is started again if one was in flight. Records of the moments in
// between are lost: the file found there again is news of its own.
PlatFolderState LookLetGo(PlatWatchRecord &w) {
  const bool reading = w.inFlight;
  // A read that does not end leaves the handle where it is.
  if (!EndRead(w)) return kFolderNoFile;
  const HANDLE folder = w.folder;
  w.folder = INVALID_HANDLE_VALUE;
  CloseHandle(folder);
  WIN32_FILE_ATTRIBUTE_DATA seen;
  LookAtPath(w.folderPath, seen);
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!OpenFolder(w, info)) return kFolderGone;
  if (!SameFolder(w, info)) return kFolderReplaced;
  // A read that cannot start again leaves the signal raised and no read
  // in flight: the caller's next PlatWatchArm fails with the error.
  if (reading && !StartRead(w, kRecordsWanted)) SetEvent(w.event);
  const FileLook file = LookAtFile(w);
  w.folderSeen = seen;
  w.fileSeen = file;
  if (!file.there) return kFolderNoFile;
  w.file = file;
  return kFolderFileBack;
}

// The kept handle back for a watch of the same folder, or closed; null
// when none is kept or it is not of that folder (any more).
PlatWatchRecord *TakeKept(const wchar_t *folderPath) {
  PlatWatchRecord *kept = gKept;
  gKept = nullptr;
  if (kept == nullptr) return nullptr;
  if (!EndRead(*kept)) return nullptr; // left to the system
  const DWORD length = Length(folderPath);
  // Without the file the kept handle may be all that keeps a removed
  // folder (under Wine): it is closed, and the folder opened again.
  const bool same =
      CompareStringOrdinal(kept->folderPath, -1, folderPath,
                           static_cast<int>(length), TRUE) == CSTR_EQUAL &&
      LookAtFolder(*kept) == kFolderSame;
  if (same) return kept;
  Free(kept);
  return nullptr;
}

} // namespace

PlatWatch PlatWatchOpen(const PlatWideChar *file) {
  PlatWatchRecord *w = static_cast<PlatWatchRecord *>(VirtualAlloc(
      nullptr, sizeof(PlatWatchRecord), MEM_COMMIT | MEM_RESERVE,
      PAGE_READWRITE));
  if (w == nullptr) return nullptr;
  w->folder = INVALID_HANDLE_VALUE;
  if (!SplitPath(AsWide(file), *w)) {
    const DWORD error = GetLastError();
    Free(w);
    SetLastError(error);
    return nullptr;
  }
  if (PlatWatchRecord *kept = TakeKept(w->folderPath)) {
    w->folder = kept->folder;
    w->event = kept->event;
    w->volume = kept->volume;
    w->indexHigh = kept->indexHigh;
    w->indexLow = kept->indexLow;
    w->folderSeen = kept->folderSeen;
    w->fileSeen = kept->fileSeen;
    VirtualFree(kept, 0, MEM_RELEASE);
  } else {
    // The path looked at before the folder is opened: one put in its place
    // meanwhile shows other times at the first look.
    LookAtPath(w->folderPath, w->folderSeen);
    w->fileSeen = LookAtFile(*w);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!OpenFolder(*w, info) ||
        (w->event = CreateEventW(nullptr, TRUE, FALSE, nullptr)) == nullptr) {
      const DWORD error = GetLastError();
      Free(w);
      SetLastError(error);
      return nullptr;
    }
    w->volume = info.dwVolumeSerialNumber;
    w->indexHigh = info.nFileIndexHigh;
    w->indexLow = info.nFileIndexLow;
  }
  LearnShortName(*w);
  w->file = LookAtFile(*w);
  // ERROR_INVALID_FUNCTION: a folder that gives no change records.
  if (!StartRead(*w, kRecordsWanted)) {
    const DWORD error = GetLastError();
    Free(w);
    SetLastError(error);
    return nullptr;
  }
  return w;
}

PlatSignal PlatWatchSignal(PlatWatch watch) { return watch->event; }

PlatWatchNews PlatWatchTake(PlatWatch watch) {
  PlatWatchRecord &w = *watch;
  if (!w.inFlight) return kWatchNoNews;
  DWORD got = 0;
  if (!GetOverlappedResult(w.folder, &w.overlapped, &got, FALSE)) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return kWatchNoNews;
    w.inFlight = false;
    if (error != ERROR_NOTIFY_ENUM_DIR) {
      SetLastError(error);
      return kWatchEnded;
    }
    got = 0; // the records did not fit: as an empty completion
  }
  w.inFlight = false;
  bool news = false;
  if (got == 0) {
    // Records were lost: the file's size, time and presence tell whether
    // it was among them.
    news = !SameLook(LookAtFile(w), w.file);
  } else {
    const char *at = reinterpret_cast<const char *>(w.records);
    const char *end = at + (got < kRecordsSize ? got : kRecordsSize);
    while (!news && at + sizeof(FILE_NOTIFY_INFORMATION) <= end) {
      const FILE_NOTIFY_INFORMATION &record =
          *reinterpret_cast<const FILE_NOTIFY_INFORMATION *>(at);
      const DWORD units = record.FileNameLength / sizeof(wchar_t);
      if (reinterpret_cast<const char *>(record.FileName + units) > end) break;
      news = SameName(record.FileName, units, w.longName) ||
             SameName(record.FileName, units, w.shortName);
      if (record.NextEntryOffset == 0) break;
      at += record.NextEntryOffset;
    }
  }
  if (news) {
    w.file = LookAtFile(w);
    if (w.shortName[0] == L'\0') LearnShortName(w);
  }
  return news ? kWatchFileNews : kWatchNoNews;
}

bool PlatWatchArm(PlatWatch watch) {
  return watch->inFlight || StartRead(*watch, kRecordsWanted);
}

PlatFolderState PlatWatchLook(PlatWatch watch) {
  const PlatFolderState folder = LookAtFolder(*watch);
  return folder == kFolderNoFile ? LookLetGo(*watch) : folder;
}

void PlatWatchClose(PlatWatch watch) {
  if (watch == nullptr) return;
  if (!EndRead(*watch)) return; // the system may still write into it
  // Kept for the next start, unless the folder went: an open handle can
  // keep a deleted folder's name in use on Windows.
  const PlatFolderState folder = LookAtFolder(*watch);
  if (folder == kFolderGone || folder == kFolderReplaced) {
    Free(watch);
    return;
  }
  if (gKept != nullptr) {
    if (EndRead(*gKept)) Free(gKept);
    gKept = nullptr;
  }
  // A read of the folder's security alone: none of its traffic is kept
  // for the handle meanwhile. It may fail (a share): nothing is kept then.
  StartRead(*watch, kRecordsWhileKept);
  gKept = watch;
}

void Win32CloseKeptWatch() {
  PlatWatchRecord *kept = gKept;
  gKept = nullptr;
  if (kept != nullptr && EndRead(*kept)) Free(kept);
}

/*
 * Gives tests their scratch directories and moves whole files in and out of memory. The reads and
 * writes that take an ANSI path convert it with Wide and pass it to their UTF-16 twins, which do
 * the work in binary mode, so line ends stay as they are. Failures are quiet: a read gives an
 * empty string, and a write does nothing when the file cannot be opened.
 */
#include "host_files.h"

#include <winsock2.h> // before windows.h, which would bring the old one
#include <windows.h>

#include <stdio.h>

namespace {
// Wide enough for any path the profile functions take, and then some.
const int kWidePathChars = 1024;
const size_t kReadChunk = 4096;
} // namespace

std::string TestDirectory(const char *name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string dir = std::string(temp) + "qc-tests";
  // CreateDirectoryA makes one level at a time, so the parent comes first. It fails when the
  // directory exists, which is fine here.
  CreateDirectoryA(dir.c_str(), nullptr);
  dir += "\\";
  dir += name;
  CreateDirectoryA(dir.c_str(), nullptr);
  // Start empty: remove what an earlier run left.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileA((dir + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return dir;
}

std::string ReadFileText(const std::string &path) {
  return ReadFileText(Wide(path));
}

std::string ReadFileText(const std::wstring &path) {
  FILE *f = _wfopen(path.c_str(), L"rb");
  if (f == nullptr) return "";
  std::string text;
  char buffer[kReadChunk];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

void WriteFileText(const std::string &path, const std::string &text) {
  WriteFileText(Wide(path), text);
}

void WriteFileText(const std::wstring &path, const std::string &text) {
  FILE *f = _wfopen(path.c_str(), L"wb");
  if (f == nullptr) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

bool FileExists(const std::string &path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void RemoveFile(const std::string &path) { DeleteFileA(path.c_str()); }

std::wstring Wide(const std::string &path) {
  wchar_t out[kWidePathChars];
  // The length -1 converts the terminating zero too, so out is a complete string. A path that does
  // not fit gives 0 and so an empty result.
  const int n =
      MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, out, kWidePathChars);
  return n > 0 ? std::wstring(out) : std::wstring();
}

// The search moves on by one character, so overlapping matches count: "aa" stands twice in "aaa".
size_t CountOf(const std::string &text, const std::string &piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + 1))
    ++count;
  return count;
}

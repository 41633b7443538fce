// main() of the Wine test programs: loads the module, then runs the tests.
#include "module_loader.h"

#include <gtest/gtest.h>
#include <stdio.h>

namespace {
LoadedModule gLoaded;
const char *gPath = nullptr;
} // namespace

const LoadedModule &Module() { return gLoaded; }
const char *ModulePath() { return gPath; }

std::string TestDirectory(const char *name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string dir = std::string(temp) + "qc-tests";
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
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

void WriteFileText(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

std::wstring Wide(const std::string &path) {
  wchar_t out[1024];
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, out, 1024);
  return n > 0 ? std::wstring(out) : std::wstring();
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: %s MODULE-PATH [gtest options]\n", argv[0]);
    return 2;
  }
  gPath = argv[1];
  gLoaded.handle = LoadLibraryA(gPath);
  if (gLoaded.handle == nullptr) {
    fprintf(stderr, "cannot load %s (error %lu)\n", gPath, GetLastError());
    return 2;
  }
  gLoaded.getInfo = reinterpret_cast<RcGetInfoFn>(
      reinterpret_cast<void *>(GetProcAddress(gLoaded.handle, "RcGetInfo")));
  gLoaded.showDialog = reinterpret_cast<RcShowDialogFn>(
      reinterpret_cast<void *>(GetProcAddress(gLoaded.handle, "RcShowDialog")));
  gLoaded.start = reinterpret_cast<RcStartFn>(
      reinterpret_cast<void *>(GetProcAddress(gLoaded.handle, "RcStart")));
  gLoaded.stop = reinterpret_cast<RcStopFn>(
      reinterpret_cast<void *>(GetProcAddress(gLoaded.handle, "RcStop")));
  const int result = RUN_ALL_TESTS();
  FreeLibrary(gLoaded.handle);
  return result;
}

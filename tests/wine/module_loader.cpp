// Loads the module as a host does, and the file helpers of the Win32
// test programs and benchmarks.
#include "module_loader.h"

#include <stdio.h>

namespace {
// The one binding that LoadModule fills and UnloadModule resets. Module() returns a reference to
// this object, so a reference kept across an unload sees null members.
LoadedModule gLoaded;
const char *gPath = nullptr;
} // namespace

const LoadedModule &Module() { return gLoaded; }
const char *ModulePath() { return gPath; }

// A missing export comes back as null, which LoadModule checks after binding. Fn is taken on
// trust: nothing compares it with the export's real signature.
template <typename Fn> Fn Bind(HMODULE module, const char *name) {
  return reinterpret_cast<Fn>(
      reinterpret_cast<void *>(GetProcAddress(module, name)));
}

bool LoadModule(const char *path) {
  // Only the pointer is kept, so the caller's string must outlive every use of ModulePath().
  gPath = path;
  gLoaded.handle = LoadLibraryA(path);
  if (gLoaded.handle == nullptr) {
    fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError());
    return false;
  }
  gLoaded.getInfo = Bind<RcGetInfoFn>(gLoaded.handle, "RcGetInfo");
  gLoaded.showDialog = Bind<RcShowDialogFn>(gLoaded.handle, "RcShowDialog");
  gLoaded.start = Bind<RcStartFn>(gLoaded.handle, "RcStart");
  gLoaded.stop = Bind<RcStopFn>(gLoaded.handle, "RcStop");
  if (gLoaded.getInfo == nullptr || gLoaded.showDialog == nullptr ||
      gLoaded.start == nullptr || gLoaded.stop == nullptr) {
    fprintf(stderr, "%s lacks one of the four exports\n", path);
    // Drops the handle and whichever exports did bind, so a failed load leaves no half-filled
    // record.
    UnloadModule();
    return false;
  }
  return true;
}

void UnloadModule() {
  if (gLoaded.handle != nullptr) FreeLibrary(gLoaded.handle);
  gLoaded = LoadedModule();
}

std::string TestDirectory(const char *name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string dir = std::string(temp) + "qc-tests";
  // CreateDirectoryA makes one level at a time, so the parent comes first. Failure is ignored
  // because the directory usually exists from an earlier run.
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
  // Binary mode keeps CR LF pairs as they are on disk.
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
  // Length -1 converts the NUL too, so at most 1023 units of text fit; a longer path makes n 0 and
  // gives an empty string.
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, out, 1024);
  return n > 0 ? std::wstring(out) : std::wstring();
}


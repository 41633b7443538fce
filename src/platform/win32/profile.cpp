// Win32 side of the seam: the host's INI file through the profile API.
#include <windows.h>

#include "platform/platform.h"

void PlatProfileReadText(const char *file, const char *section,
                         const char *key, const char *fallback, char *out,
                         uint32_t outSize) {
  GetPrivateProfileStringA(section, key, fallback, out, outSize, file);
}

int32_t PlatProfileReadInt(const char *file, const char *section,
                           const char *key, int32_t fallback) {
  return static_cast<int32_t>(
      GetPrivateProfileIntA(section, key, fallback, file));
}

void PlatProfileWriteText(const char *file, const char *section,
                          const char *key, const char *value) {
  WritePrivateProfileStringA(section, key, value, file);
}

uint32_t PlatProfileListKeys(const char *file, const char *section, char *out,
                             uint32_t outSize) {
  // A null key name makes the profile API list the section's key names.
  return GetPrivateProfileStringA(section, nullptr, "", out, outSize, file);
}

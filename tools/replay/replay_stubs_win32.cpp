// The seam's calls that the replay tool never makes use of, defined for
// its Windows build. Natively the weak stubs of tools/stub_platform/ give
// them; the MinGW linker does not take weak definitions at all (a weak
// stub there leaves its call undefined), so the Windows build needs plain
// ones. Each does nothing and fails where it can fail, as the stubs do.
// A seam call the core starts to use shows up as a link error here.
#include "platform/platform.h"

// C linkage, as the seam declares it: a definition that drifted from its
// declaration fails to build instead of becoming an unused overload.
extern "C" {

uint32_t PlatLastError() { return 0; }
bool PlatProfileWriteText(const PlatWideChar *, const char *, const char *,
                          const char *) {
  return false;
}
// No trace: the tool prints what it judged instead.
void PlatProfileReadWide(const PlatWideChar *, const char *, const char *,
                         PlatWideChar *out, uint32_t outSize) {
  if (outSize > 0) out[0] = 0;
}
PlatThread PlatThreadStart(PlatThreadProc, void *, const char *) {
  return nullptr;
}
bool PlatThreadWait(PlatThread, uint32_t) { return true; }
void PlatThreadClose(PlatThread) {}
PlatSignal PlatSignalCreate(PlatSignalMode) { return nullptr; }
void PlatSignalRaise(PlatSignal) {}
bool PlatSignalWait(PlatSignal, uint32_t) { return true; }
void PlatSignalClose(PlatSignal) {}
bool PlatFileAppend(const PlatWideChar *, const char *, uint32_t, uint64_t *) {
  return false;
}
bool PlatFileReplace(const PlatWideChar *, const PlatWideChar *) {
  return false;
}
void PlatDebugOutput(const char *) {}
void PlatDebugOutputWide(const PlatWideChar *) {}
void PlatGetLocalTime(PlatLocalTime *out) { *out = PlatLocalTime{}; }
// No block of the process: the name store keeps its names in the tool.
void *PlatMemoryReserve(uint32_t) { return nullptr; }
bool PlatMemoryCommit(void *, uint32_t) { return false; }
bool PlatIsWindow(PlatWindow) { return false; }
PlatWindowOwner PlatWindowOwnerOf(PlatWindow) { return kWindowNone; }

} // extern "C"

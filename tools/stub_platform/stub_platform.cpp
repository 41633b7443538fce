// A stand-in for every call of the platform seam, for native programs that
// run a piece of the core and give the calls they need definitions of
// their own. Each stub is weak, so a program's own definition wins.
//
// Built twice. For the tools (the replay tool, the event-path benchmark:
// stub_platform) the stubs are quiet: they do nothing and fail where they
// can fail, as a machine without that service would. For the test worlds
// (the simulation, the test with real threads: loud_stub_platform, with
// QC_STUB_LOUD) a stub that is reached ends the program, naming the call:
// a world must answer every call its run makes, and a quiet stand-in
// would let a run pass on answers nobody chose.
#include "platform/platform.h"

#ifdef QC_STUB_LOUD
#include <stdio.h>
#include <stdlib.h>
#define QC_REACHED()                                                           \
  (fprintf(stderr, "%s: a seam call this world does not answer\n",            \
           __func__),                                                          \
   abort())
#else
#define QC_REACHED() ((void)0)
#endif

#define QC_STUB __attribute__((weak))

// The seam's C linkage, so that a stub that drifted from its declaration
// fails to build instead of becoming an overload that nothing calls.
extern "C" {

QC_STUB uint32_t PlatLastError() { QC_REACHED(); return 0; }
QC_STUB uint32_t PlatTickCount() { QC_REACHED(); return 0; }
QC_STUB uint32_t PlatAwakeMs() { QC_REACHED(); return 0; }
QC_STUB bool PlatPostMessage(PlatWindow, uint32_t, uintptr_t, intptr_t) {
  QC_REACHED();
  return false;
}
QC_STUB bool PlatProfileWriteText(const PlatWideChar *, const char *,
                                  const char *, const char *) {
  QC_REACHED();
  return false;
}
QC_STUB void PlatProfileReadWide(const PlatWideChar *, const char *,
                                 const char *, PlatWideChar *out,
                                 uint32_t outSize) {
  QC_REACHED();
  if (outSize > 0) out[0] = 0;
}
QC_STUB uint32_t PlatProfileReadSection(const PlatWideChar *, const char *,
                                        char *out, uint32_t outSize) {
  QC_REACHED();
  if (outSize >= 2) out[0] = out[1] = '\0';
  return 0;
}
QC_STUB void *PlatMemoryTake(uint32_t) { QC_REACHED(); return nullptr; }
QC_STUB void PlatMemoryGive(void *) { QC_REACHED(); }
QC_STUB PlatWatch PlatWatchOpen(const PlatWideChar *) {
  QC_REACHED();
  return nullptr;
}
QC_STUB PlatSignal PlatWatchSignal(PlatWatch) { QC_REACHED(); return nullptr; }
QC_STUB PlatWatchNews PlatWatchTake(PlatWatch) {
  QC_REACHED();
  return kWatchEnded;
}
QC_STUB bool PlatWatchArm(PlatWatch) { QC_REACHED(); return false; }
QC_STUB PlatFolderState PlatWatchLook(PlatWatch) {
  QC_REACHED();
  return kFolderGone;
}
QC_STUB void PlatWatchClose(PlatWatch) { QC_REACHED(); }
QC_STUB void PlatShowMessage(PlatWindow, const char *, const char *) {
  QC_REACHED();
}
QC_STUB void PlatErrorText(uint32_t, char *out, uint32_t outSize) {
  QC_REACHED();
  if (outSize > 0) out[0] = '\0';
}
QC_STUB PlatThread PlatThreadStart(PlatThreadProc, void *, const char *) {
  QC_REACHED();
  return nullptr;
}
QC_STUB bool PlatThreadWait(PlatThread, uint32_t) { QC_REACHED(); return true; }
QC_STUB void PlatThreadKill(PlatThread) { QC_REACHED(); }
QC_STUB void PlatThreadDropKilled(PlatThread) { QC_REACHED(); }
QC_STUB void PlatThreadClose(PlatThread) { QC_REACHED(); }
QC_STUB void PlatModuleLock() { QC_REACHED(); }
QC_STUB void PlatModuleUnlock() { QC_REACHED(); }
QC_STUB bool PlatModuleTryLock() { QC_REACHED(); return true; }
QC_STUB PlatSignal PlatSignalCreate(PlatSignalMode) {
  QC_REACHED();
  return nullptr;
}
QC_STUB void PlatSignalRaise(PlatSignal) { QC_REACHED(); }
QC_STUB bool PlatSignalWait(PlatSignal, uint32_t) { QC_REACHED(); return true; }
QC_STUB void PlatSignalClose(PlatSignal) { QC_REACHED(); }
QC_STUB PlatResumeWatch PlatResumeWatchOpen(PlatSignal, bool *neverComes) {
  QC_REACHED();
  *neverComes = false;
  return nullptr;
}
QC_STUB void PlatResumeWatchClose(PlatResumeWatch) { QC_REACHED(); }
QC_STUB bool PlatFileAppend(const PlatWideChar *, const char *, uint32_t,
                            uint64_t *) {
  QC_REACHED();
  return false;
}
QC_STUB bool PlatFileReplace(const PlatWideChar *, const PlatWideChar *) {
  QC_REACHED();
  return false;
}
QC_STUB void PlatDebugOutput(const char *) { QC_REACHED(); }
QC_STUB void PlatDebugOutputWide(const PlatWideChar *) { QC_REACHED(); }
QC_STUB void PlatGetLocalTime(PlatLocalTime *out) {
  QC_REACHED();
  *out = PlatLocalTime{};
}
QC_STUB void *PlatMemoryReserve(uint32_t) { QC_REACHED(); return nullptr; }
QC_STUB bool PlatMemoryCommit(void *, uint32_t) { QC_REACHED(); return false; }
QC_STUB bool PlatIsWindow(PlatWindow) { QC_REACHED(); return false; }
QC_STUB PlatWindowOwner PlatWindowOwnerOf(PlatWindow) {
  QC_REACHED();
  return kWindowNone;
}
QC_STUB PlatSignal PlatWindowThreadSignal(PlatWindow) {
  QC_REACHED();
  return nullptr;
}
QC_STUB bool PlatNetStartup(void *, size_t) { QC_REACHED(); return false; }
QC_STUB void PlatNetCleanup() { QC_REACHED(); }
QC_STUB bool PlatLookupName(const char *, PlatAddress *, uint32_t, uint32_t *) {
  QC_REACHED();
  return false;
}
QC_STUB PlatStream PlatStreamOpen(uint16_t) { QC_REACHED(); return nullptr; }
QC_STUB bool PlatStreamKeepAlive(PlatStream, uint32_t, uint32_t) {
  QC_REACHED();
  return false;
}
QC_STUB bool PlatStreamNoConnectRetries(PlatStream) {
  QC_REACHED();
  return false;
}
QC_STUB PlatIoState PlatStreamConnect(PlatStream, const PlatAddress *) {
  QC_REACHED();
  return kIoFailed;
}
QC_STUB PlatIoState PlatStreamReceive(PlatStream, char *, int32_t, int32_t *) {
  QC_REACHED();
  return kIoFailed;
}
QC_STUB PlatIoState PlatStreamResult(PlatStream, int32_t *) {
  QC_REACHED();
  return kIoFailed;
}
QC_STUB PlatSignal PlatStreamSignal(PlatStream) {
  QC_REACHED();
  return nullptr;
}
QC_STUB void PlatStreamCancel(PlatStream) { QC_REACHED(); }
QC_STUB bool PlatStreamCollect(PlatStream, uint32_t) {
  QC_REACHED();
  return true;
}
QC_STUB bool PlatStreamClose(PlatStream) { QC_REACHED(); return true; }
// As if the first signal were raised: a loop that waits for its stop
// there ends at once.
QC_STUB int32_t PlatWaitAny(const PlatSignal *, uint32_t, uint32_t) {
  QC_REACHED();
  return 0;
}
QC_STUB int32_t PlatRaisedAny(const PlatSignal *, uint32_t) {
  QC_REACHED();
  return kWaitTimedOut;
}
QC_STUB void PlatRunDialog(PlatWindow, uint32_t, PlatDialogHandler, void *) {
  QC_REACHED();
}
QC_STUB void PlatDialogSetText(PlatDialog, uint32_t, const char *) {
  QC_REACHED();
}
QC_STUB void PlatDialogGetText(PlatDialog, uint32_t, char *text,
                               uint32_t maxCount) {
  QC_REACHED();
  if (maxCount > 0) text[0] = '\0';
}
QC_STUB void PlatDialogClose(PlatDialog, uint32_t) { QC_REACHED(); }
QC_STUB bool PlatDialogStartTimer(PlatDialog, uint32_t) {
  QC_REACHED();
  return false;
}
QC_STUB void PlatDialogStopTimer(PlatDialog) { QC_REACHED(); }
QC_STUB void PlatDialogSetRows(PlatDialog, uint32_t, const char *const *,
                               uint32_t, const uint32_t *, uint32_t, int32_t) {
  QC_REACHED();
}
QC_STUB void PlatProfileFullPath(const PlatWideChar *, char *out,
                                uint32_t outSize) {
  QC_REACHED();
  if (outSize != 0) out[0] = '\0';
}
QC_STUB int32_t PlatDialogSelectedRow(PlatDialog, uint32_t) {
  QC_REACHED();
  return kPlatNoRow;
}
QC_STUB void PlatDialogEnable(PlatDialog, uint32_t, bool) { QC_REACHED(); }
QC_STUB void PlatDialogFocus(PlatDialog, uint32_t) { QC_REACHED(); }
QC_STUB void PlatDialogRedraw(PlatDialog, uint32_t) { QC_REACHED(); }
QC_STUB void PlatDialogDrawShapes(PlatDialog, const PlatShape *, uint32_t) {
  QC_REACHED();
}

} // extern "C"

/*
 * Runs a command line as a child process and gathers its standard output and error, mixed, through
 * one pipe. Start makes the pipe and the child. Read takes only what is waiting, so it must be
 * called repeatedly while the child runs: a full pipe blocks the child's writes.
 */
#include "child_process.h"

ChildProcess::~ChildProcess() {
  if (child_.hProcess != nullptr) {
    // A child still running is killed, with exit code 1, rather than left behind.
    if (!Ended()) TerminateProcess(child_.hProcess, 1);
    CloseHandle(child_.hProcess);
    CloseHandle(child_.hThread);
  }
  if (readEnd_ != nullptr) CloseHandle(readEnd_);
}

bool ChildProcess::Start(const std::string &commandLine) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd_, &writeEnd, &inherit, 0)) return false;
  // The read end stays this process's own; the write end is closed here
  // once the child has its copy, so that the child alone holds it.
  SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  std::string command = commandLine; // CreateProcessA may write into it
  const bool started =
      CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                     nullptr, &startup, &child_) != 0;
  CloseHandle(writeEnd);
  return started;
}

void ChildProcess::Read() {
  DWORD available = 0;
  // Peeking first keeps ReadFile from blocking on an empty pipe. With 1200 bytes waiting, the
  // passes append 512, 512 and 176.
  while (PeekNamedPipe(readEnd_, nullptr, 0, nullptr, &available, nullptr) &&
         available > 0) {
    char buffer[512];
    DWORD n = 0;
    if (!ReadFile(readEnd_, buffer, sizeof buffer, &n, nullptr) || n == 0)
      return;
    output_.append(buffer, n);
  }
}

bool ChildProcess::Ended() const { return WaitEnded(0); }

// False means either that the time ran out or that there is no child; a timeout of 0 only polls.
bool ChildProcess::WaitEnded(DWORD timeoutMs) const {
  return child_.hProcess != nullptr &&
         WaitForSingleObject(child_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD ChildProcess::ExitCode() const {
  // Also the answer without a child, so ask Ended first.
  DWORD code = STILL_ACTIVE;
  if (child_.hProcess != nullptr) GetExitCodeProcess(child_.hProcess, &code);
  return code;
}

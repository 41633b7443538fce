// A program the test starts as a host developer would run it: a process of
// its own, its standard output and error in one pipe that is read without
// blocking while the test's own thread does other work (a window's
// messages, a server's lines).
#pragma once

#include <windows.h>

#include <string>

class ChildProcess {
public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  // A program still running is ended here, so a failed test leaves none.
  ~ChildProcess();

  // Starts commandLine (the program's path quoted within it).
  bool Start(const std::string &commandLine);
  // Appends what the program wrote so far to Output().
  void Read();
  bool Ended() const;
  // Waits up to timeoutMs for the program to end by itself.
  bool WaitEnded(DWORD timeoutMs) const;
  // STILL_ACTIVE while it runs.
  DWORD ExitCode() const;
  // The program's main thread, for a WM_QUIT to its message loop.
  DWORD ThreadId() const { return child_.dwThreadId; }
  const std::string &Output() const { return output_; }

private:
  HANDLE readEnd_ = nullptr;
  PROCESS_INFORMATION child_ = {};
  std::string output_;
};

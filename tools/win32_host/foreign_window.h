// Windows that are not the host's, for the tests of what the module posts
// to them: a window of another process (the test program started again as
// a child, which makes one and reports on it) and a window of this process
// that a broadcast reaches. Both count the button messages they get.
#pragma once

#include <windows.h>

#include "child_process.h"

// The first argument that makes a test program the window's child
// (RunWindowChild) instead of running its tests.
extern const char kWindowChildFlag[];
// The child's whole run: makes a counting window, writes "window <handle>"
// to its output, pumps messages until a WM_QUIT to its thread (or a minute
// at most), then writes "buttons <count>". Returns the exit code.
int RunWindowChild();

// A hidden top-level window of this process (not message-only, so that a
// post to HWND_BROADCAST reaches it) that counts button messages.
class CountingWindow {
public:
  CountingWindow();
  ~CountingWindow();
  CountingWindow(const CountingWindow &) = delete;
  CountingWindow &operator=(const CountingWindow &) = delete;
  HWND Handle() const { return window_; }
  int Buttons() const { return buttons_; }

private:
  static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM);
  HWND window_ = nullptr;
  int buttons_ = 0;
};

// The child process and its window.
class ForeignWindow {
public:
  // Starts the child and reads its window's handle; false when none came
  // within timeoutMs.
  bool Start(DWORD timeoutMs);
  HWND Handle() const { return window_; }
  // Ends the child and gives the button messages its window got, or -1
  // when its count could not be read within timeoutMs.
  int Finish(DWORD timeoutMs);

private:
  ChildProcess child_;
  HWND window_ = nullptr;
};

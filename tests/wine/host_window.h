// The host's side in a test program: a message-only window that records
// every button message, and the module pointed at it and at a settings file.
#pragma once

#include <winsock2.h> // before windows.h, which would bring the old one
#include <windows.h>

#include <string>
#include <vector>

struct Received {
  std::string name;  // copied while the message is handled, as hosts must
  WPARAM wParam;
  DWORD tick;
  LARGE_INTEGER counter;  // QueryPerformanceCounter at handling
};

class HostWindow {
public:
  HostWindow();
  ~HostWindow();
  HWND Handle() const { return window_; }

  // Pumps messages until count buttons have arrived in all, or timeoutMs.
  const std::vector<Received> &WaitForButtons(size_t count, DWORD timeoutMs);
  // Pumps messages for ms.
  void Pump(DWORD ms);
  const std::vector<Received> &Buttons() const { return received_; }
  void Clear() { received_.clear(); }

private:
  // Dispatches messages for up to ms, or until count buttons have arrived.
  void PumpUntil(DWORD ms, size_t count);
  static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM);
  HWND window_ = nullptr;
  std::vector<Received> received_;
};

// Writes an INI file with the four settings and hands it and the window to
// the module with RcGetInfo.
void ConfigureModule(HostWindow &host, const std::string &iniPath,
                     const std::string &hostName, int port, int delay1 = 1000,
                     int delay2 = 200);

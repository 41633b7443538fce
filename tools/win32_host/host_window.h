// The host's side: a message-only window that records every button
// message, and the module pointed at it and at a settings file.
#pragma once

#include <winsock2.h> // before windows.h, which would bring the old one
#include <windows.h>

#include <functional>
#include <utility>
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
  // Called for every button as it is handled, after it has been recorded;
  // for a host that shows each button at once.
  void OnButton(std::function<void(const Received &)> listener) {
    listener_ = std::move(listener);
  }

private:
  // Dispatches messages for up to ms, or until count buttons have arrived.
  void PumpUntil(DWORD ms, size_t count);
  static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM);
  HWND window_ = nullptr;
  std::vector<Received> received_;
  std::function<void(const Received &)> listener_;
};

// The names read that break the order they were sent in, or were never
// sent: a name read from text reused for a later button breaks the order.
// first (when given) is the index of the first such message, or got.size().
size_t NamesOutOfOrder(const std::vector<Received> &got,
                       const std::vector<std::string> &sent,
                       size_t *first = nullptr);

// Writes an INI file with the four settings and hands it and the window to
// the module with RcGetInfo.
void ConfigureModule(HostWindow &host, const std::string &iniPath,
                     const std::string &hostName, int port, int delay1 = 1000,
                     int delay2 = 200);

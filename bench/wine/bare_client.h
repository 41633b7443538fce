// The bare baseline: the least a client with the module's duties does, with
// nothing of the module's own code. One worker thread makes a socket,
// connects (retrying at a fixed interval while the server is down), reads
// lines with blocking recv, and posts each button name to a window. Its stop
// is the bare stop mechanics: raise an event, close the socket, wait for the
// thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <stdint.h>

const int kBareNameSlots = 64;
const int kBareNameSize = 64;
const int kBareBufferSize = 4096;

struct BareClient {
  uint16_t port = 0;
  DWORD retryMs = 0;
  // This window receives RC_BUTTON_MESSAGE for every line; when it is null
  // the lines are read and dropped.
  HWND notifyWindow = nullptr;
  HANDLE thread = nullptr;
  HANDLE stopEvent = nullptr;
  std::atomic<SOCKET> socket{INVALID_SOCKET};
  std::atomic<bool> stopped{false};
  int nextSlot = 0;
  char names[kBareNameSlots][kBareNameSize];
  char buffer[kBareBufferSize];
};

// Starts the worker against 127.0.0.1:port; false when it cannot.
bool StartBareClient(BareClient &client, uint16_t port, DWORD retryMs,
                     HWND notifyWindow);
// Stops the worker; returns true when it had to be ended by force.
bool StopBareClient(BareClient &client);

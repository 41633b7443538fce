// The bare baseline: the least a client with the module's duties does, with
// nothing of the module's own code. One worker thread makes a socket,
// connects (retrying at a fixed interval while the server is down), reads
// lines with blocking recv, and posts each button name to a window. Its stop
// is the bare stop mechanics: raise an event, close the socket, wait for the
// thread. For a flood it can bound its posts as the module does (a token
// bucket of 100 a second), so that both post to the host at the same rate.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <stdint.h>

#include "client/client_sizes.h"

const int kBareNameSlots = 64;
const int kBareNameSize = 64;
// The module's receive buffer, so both take lines of the same length.
const int kBareBufferSize = kReceiveBufferSize;

struct BareClient {
  uint16_t port = 0;
  DWORD retryMs = 0;
  // This window receives RC_BUTTON_MESSAGE for every line; when it is null
  // the lines are read and dropped.
  HWND notifyWindow = nullptr;
  // When set, posts beyond the module's rate are dropped, as the module
  // drops them.
  bool boundPosts = false;
  HANDLE thread = nullptr;
  HANDLE stopEvent = nullptr;
  std::atomic<SOCKET> socket{INVALID_SOCKET};
  std::atomic<bool> stopped{false};
  int nextSlot = 0;
  // Lines read since the start; the worker's alone until it has ended.
  uint32_t lines = 0;
  uint32_t postTakenMilli = 0;
  DWORD postLastTick = 0;
  char names[kBareNameSlots][kBareNameSize];
  char buffer[kBareBufferSize];
};

// Starts the worker against 127.0.0.1:port; false when it cannot. With
// boundPosts it posts at most as many buttons a second as the module does.
bool StartBareClient(BareClient &client, uint16_t port, DWORD retryMs,
                     HWND notifyWindow, bool boundPosts = false);
// Stops the worker; returns true when it had to be ended by force.
bool StopBareClient(BareClient &client);

// The host's own messages, timed: a message-only window of the host's own
// and a thread that posts to it every 20 ms, as a timer would, each message
// carrying its post time. The flood parts time how long these wait in the
// host's queue while a server floods a reader in the same process.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <vector>

const DWORD kOwnEveryMs = 20;

struct OwnMessages {
  std::vector<LARGE_INTEGER> postedAt;
  std::vector<double> waitedMs;
};

// The host's own window; null when it cannot be made.
HWND CreateOwnWindow();
// Times the messages of own while the host's thread dispatches them; null
// stops the timing.
void TimeOwnMessages(OwnMessages *own);
// Posts to window every kOwnEveryMs for ms, recording each post time in own;
// the body of the posting thread.
void PostOwn(HWND window, DWORD ms, OwnMessages *own);

double Mean(const std::vector<double> &values);

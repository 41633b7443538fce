// A stop request (SIGINT or SIGTERM on POSIX; Ctrl-C, Ctrl-Break or the
// console's closing on Windows) as something NetWait can wait for: the
// handler sends a byte to a waitable end that every wait of the server
// includes, so a request that arrives just before a long wait still ends
// it at once. stop_signal.cpp is the POSIX side, stop_signal_win32.cpp the
// Windows one.
#pragma once

#include <string>

#include "net.h"

// Installs the handlers (and on POSIX ignores SIGPIPE). False, with what
// failed and the OS error in *error, if the waitable end cannot be made.
bool InstallStopSignals(std::string *error);

// The end to wait on for reading; kNoSocket before InstallStopSignals.
// On POSIX the read end of a pipe, on Windows a loopback socket.
NetSocket StopSignalSocket();

bool StopRequested();

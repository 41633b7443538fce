// SIGINT and SIGTERM as something poll() can wait for: the handler writes
// a byte into a pipe whose read end every poll of the server includes, so
// a signal that arrives just before a long poll still ends it at once.
#pragma once

// Installs the handlers and ignores SIGPIPE. False if the pipe cannot be
// made.
bool InstallStopSignals();

// The read end to poll for POLLIN; -1 before InstallStopSignals.
int StopSignalFd();

bool StopRequested();

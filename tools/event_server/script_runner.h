// Plays a checked script against a listening server.
#pragma once

#include <string>

#include "script.h"
#include "server.h"

struct RunOptions {
  std::string remote;  // the remote name until a remote command
  bool linger = false; // keep serving after the last command until a signal
};

enum class RunResult {
  kFinished, // the script ran to its end (or a signal ended it)
  kFailed,   // a command failed; the message has been printed
};

RunResult RunScript(const Script &script, const RunOptions &options,
                    Server *server);

// Sends one button line to every client and logs it; shared with
// interactive mode.
void SendButton(Server *server, const std::string &button, uint32_t repeat,
                const std::string &remote);

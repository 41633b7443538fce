// Interactive mode: each key pressed on the controlling terminal goes out
// as a button line while the server keeps serving its clients.
#pragma once

#include <string>

#include "server.h"

// False, with the reason in *error, when standard input is no terminal.
bool CanRunInteractive(std::string *error);

// Puts the terminal in raw mode, serves until q, Ctrl-C, a stop signal or
// the end of input, and restores the terminal on the way out. Returns the
// exit status.
int RunInteractive(Server *server, const std::string &remote);

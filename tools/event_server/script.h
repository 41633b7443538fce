// Scripts for the event server: one command per line, read and checked as
// a whole before the server starts, so a typo never cuts a demo short.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum class CommandKind {
  kWaitClient,    // wait-client [N] [TIMEOUT]
  kTap,           // tap BUTTON
  kHold,          // hold BUTTON DURATION EVERY
  kWait,          // wait DURATION
  kRaw,           // raw TEXT
  kDrop,          // drop
  kStopListening, // stop-listening
  kListen,        // listen
  kRestart,       // restart DURATION
  kSay,           // say TEXT
  kRemote,        // remote NAME
};

// One script line. Which fields a command uses is given beside each one.
struct Command {
  CommandKind kind = CommandKind::kDrop;
  int line = 0;            // line number in the script, for messages
  std::string text;        // tap, hold: button; raw: decoded bytes;
                           // say: message; remote: name
  uint32_t count = 0;      // wait-client: clients to wait for
  uint32_t durationMs = 0; // hold, wait, restart; wait-client: timeout
  uint32_t everyMs = 0;    // hold: time from one repeat to the next
  uint32_t firstMs = 0;    // hold: time from the press to its first repeat
};

struct Script {
  std::string fileName;
  std::vector<Command> commands;
};

constexpr uint32_t kDefaultWaitClientCount = 1;
constexpr uint32_t kDefaultWaitClientTimeoutMs = 30000;
// The longest time any command accepts (a day); longer is surely a typo.
constexpr uint32_t kMaxDurationMs = 24u * 60u * 60u * 1000u;
constexpr uint32_t kMaxClientCount = 1000;

// Parses and checks the text of a script. On the first fault it returns
// false and puts "FILE:LINE: what is wrong" into *error.
bool ParseScript(const std::string &text, const std::string &fileName,
                 Script *script, std::string *error);

// Decodes \n, \r, \t, \\ and \xNN; anything else after a backslash is a
// fault, described in *error.
bool DecodeEscapes(const std::string &text, std::string *bytes,
                   std::string *error);

// The script word of a command, e.g. "wait-client".
const char *CommandName(CommandKind kind);

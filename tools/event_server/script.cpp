// Script reading, in three steps:
//   1. each line loses its comment and surrounding white space and is split
//      into the command word and its arguments (SplitLine);
//   2. the command word is looked up in kCommands and its arguments are
//      converted (ParseArguments);
//   3. the whole command list is checked for listen/stop-listening steps
//      that make no sense in the order given (CheckListening).
#include "script.h"

#include <stdio.h>

#include "event_format.h"

namespace {

// One script command: the word that selects it, the kind it becomes, and the usage shown when its
// argument count is wrong.
struct CommandInfo {
  const char *name;
  CommandKind kind;
  const char *usage;
};

// FindCommand searches this table by name and CommandName by kind. A new command needs a row here,
// a case in NamesOf if it takes arguments (without one, any argument is refused as too many) and a
// case in ParseArguments to store them.
constexpr CommandInfo kCommands[] = {
    {"wait-client", CommandKind::kWaitClient, "wait-client [N] [TIMEOUT]"},
    {"tap", CommandKind::kTap, "tap BUTTON"},
    {"hold", CommandKind::kHold, "hold BUTTON DURATION EVERY [FIRST]"},
    {"wait", CommandKind::kWait, "wait DURATION"},
    {"raw", CommandKind::kRaw, "raw TEXT"},
    {"drop", CommandKind::kDrop, "drop"},
    {"stop-listening", CommandKind::kStopListening, "stop-listening"},
    {"listen", CommandKind::kListen, "listen"},
    {"restart", CommandKind::kRestart, "restart DURATION"},
    {"say", CommandKind::kSay, "say TEXT"},
    {"remote", CommandKind::kRemote, "remote NAME"},
};

// The carriage return counts as blank so that files with CRLF line ends work: lines are cut at the
// line feed, and Trim then removes the '\r' left at the end.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Text made only of blanks moves begin up to end, and the result is empty.
std::string Trim(const std::string &text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A '#' starts a comment where it starts a word, so "raw a#b" keeps its
// '#'; a raw text that must begin a word with '#' writes \x23 instead.
std::string StripComment(const std::string &line) {
  // "tap KEY_A # go" becomes "tap KEY_A ", and the caller trims the rest. This runs before the
  // command is known, so it holds for say as well: "say take #1" keeps only "say take ", and say
  // has no escapes to get round that.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1])))
      return line.substr(0, i);
  }
  return line;
}

// The text after the command word is kept in two forms because raw and say need its inner spacing,
// while the other commands want separate words.
struct SplitLine {
  std::string word;              // the command word
  std::string rest;              // everything after it, trimmed
  std::vector<std::string> args; // rest split at white space
};

// Expects trimmed, non-empty content; a leading blank would give an empty command word. "hold
// KEY_UP 500 100" gives the word "hold", the rest "KEY_UP 500 100" and three args. For "raw a  b"
// the rest keeps both spaces, though args holds just "a" and "b".
SplitLine Split(const std::string &content) {
  SplitLine out;
  size_t i = 0;
  while (i < content.size() && !IsBlank(content[i])) ++i;
  out.word = content.substr(0, i);
  out.rest = Trim(content.substr(i));
  size_t at = 0;
  while (at < out.rest.size()) {
    while (at < out.rest.size() && IsBlank(out.rest[at])) ++at;
    const size_t start = at;
    while (at < out.rest.size() && !IsBlank(out.rest[at])) ++at;
    if (at > start) out.args.push_back(out.rest.substr(start, at - start));
  }
  return out;
}

// The match is exact, including case. The result points into kCommands, so it stays valid for the
// whole run; nullptr means an unknown command.
const CommandInfo *FindCommand(const std::string &word) {
  for (const CommandInfo &info : kCommands)
    if (word == info.name) return &info;
  return nullptr;
}

// Takes decimal digits only, so signs, units and hex are refused. There is no lower bound: callers
// that cannot use 0 check for it themselves. *value is written only on success, which lets a
// caller put a default there first.
bool ParseNumber(const std::string &word, const char *what, uint32_t max,
                 uint32_t *value, std::string *error) {
  uint64_t result = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') {
      *error = std::string(what) + " '" + word + "' is not a number";
      return false;
    }
    result = result * 10 + static_cast<uint64_t>(c - '0');
    // Checked after every digit, so result is at most max before the next multiplication. Even
    // with the largest uint32_t as max, 4294967295 * 10 + 9 fits easily in 64 bits, and a very
    // long number cannot wrap round to a small one.
    if (result > max) {
      *error = std::string(what) + " '" + word + "' is too large (at most " +
               std::to_string(max) + ")";
      return false;
    }
  }
  *value = static_cast<uint32_t>(result);
  return true;
}

// Names of the arguments in the order of the usage text, for messages.
struct ArgumentNames {
  const char *names[4];
  // The first required names must be filled in, as the message for a missing argument indexes
  // names with the number given.
  size_t required;
  size_t allowed;
};

// raw and say list a single TEXT because ParseArguments counts their whole rest of line as one
// argument.
ArgumentNames NamesOf(CommandKind kind) {
  switch (kind) {
  case CommandKind::kWaitClient: return {{"N", "TIMEOUT", nullptr, nullptr}, 0, 2};
  case CommandKind::kTap: return {{"BUTTON", nullptr, nullptr, nullptr}, 1, 1};
  case CommandKind::kHold: return {{"BUTTON", "DURATION", "EVERY", "FIRST"}, 3, 4};
  case CommandKind::kWait:
  case CommandKind::kRestart: return {{"DURATION", nullptr, nullptr, nullptr}, 1, 1};
  case CommandKind::kRemote: return {{"NAME", nullptr, nullptr, nullptr}, 1, 1};
  case CommandKind::kRaw:
  case CommandKind::kSay: return {{"TEXT", nullptr, nullptr, nullptr}, 1, 1};
  case CommandKind::kDrop:
  case CommandKind::kStopListening:
  case CommandKind::kListen: break;
  }
  return {{nullptr, nullptr, nullptr, nullptr}, 0, 0};
}

bool ParseWord(const std::string &word, const char *what, std::string *out,
               std::string *error) {
  // Split has already cut the word at blanks and never yields an empty one, so a control character
  // is what remains to be refused, as the message says.
  if (!IsPlainWord(word)) {
    *error = std::string(what) + " '" + word + "' holds a control character";
    return false;
  }
  *out = word;
  return true;
}

// Fills in the fields of command from the split line; the message in
// *error names the command but not yet the file and line.
bool ParseArguments(const CommandInfo &info, const SplitLine &split,
                    Command *command, std::string *error) {
  const ArgumentNames names = NamesOf(info.kind);
  const bool restOfLine =
      info.kind == CommandKind::kRaw || info.kind == CommandKind::kSay;
  // raw and say have either no argument or one, however many words follow, so they can never have
  // too many.
  const size_t given = restOfLine ? (split.rest.empty() ? 0 : 1)
                                  : split.args.size();
  // given is also the index of the first missing argument: "hold KEY_UP 500" has two, so the
  // message names names[2], EVERY. Past this check, the cases below may read args up to the
  // required count without testing its size.
  if (given < names.required) {
    *error = std::string("missing argument ") + names.names[given] +
             " (usage: " + info.usage + ")";
    return false;
  }
  if (given > names.allowed) {
    *error = std::string("too many arguments (usage: ") + info.usage + ")";
    return false;
  }
  const std::vector<std::string> &args = split.args;
  switch (info.kind) {
  case CommandKind::kWaitClient:
    // Both defaults are set before any argument is read, so "wait-client 2" changes the count and
    // keeps the default time-out. Arguments go by position, so a TIMEOUT can only be given after
    // an N.
    command->count = kDefaultWaitClientCount;
    command->durationMs = kDefaultWaitClientTimeoutMs;
    if (given >= 1 &&
        !ParseNumber(args[0], "N", kMaxClientCount, &command->count, error))
      return false;
    if (command->count == 0) {
      *error = "N must be at least 1";
      return false;
    }
    // With fewer than two arguments the left side is already true, and args[1], which does not
    // exist then, is not touched.
    return given < 2 || ParseNumber(args[1], "TIMEOUT", kMaxDurationMs,
                                    &command->durationMs, error);
  case CommandKind::kTap:
    return ParseWord(args[0], "BUTTON", &command->text, error);
  case CommandKind::kHold:
    // The chain stops at the first bad argument, so the message is about the leftmost one. A
    // DURATION of 0 is accepted.
    if (!ParseWord(args[0], "BUTTON", &command->text, error) ||
        !ParseNumber(args[1], "DURATION", kMaxDurationMs, &command->durationMs,
                     error) ||
        !ParseNumber(args[2], "EVERY", kMaxDurationMs, &command->everyMs,
                     error))
      return false;
    if (command->everyMs == 0) {
      *error = "EVERY must be at least 1 ms";
      return false;
    }
    // A real remote's first repeat comes later than the rest.
    command->firstMs = command->everyMs;
    // firstMs has its default by now: "hold KEY_UP 500 100" leaves it at 100, and "hold KEY_UP 500
    // 100 300" goes on to set it to 300.
    if (given < 4) return true;
    if (!ParseNumber(args[3], "FIRST", kMaxDurationMs, &command->firstMs,
                     error))
      return false;
    if (command->firstMs == 0) {
      *error = "FIRST must be at least 1 ms";
      return false;
    }
    return true;
  case CommandKind::kWait:
  case CommandKind::kRestart:
    return ParseNumber(args[0], "DURATION", kMaxDurationMs,
                       &command->durationMs, error);
  case CommandKind::kRemote:
    return ParseWord(args[0], "NAME", &command->text, error);
  case CommandKind::kRaw:
    // The rest of the line was trimmed, so a blank at either end of the text has to be written as
    // an escape, such as \x20.
    return DecodeEscapes(split.rest, &command->text, error);
  // Unlike raw, say keeps its text as written, backslashes included.
  case CommandKind::kSay: command->text = split.rest; return true;
  case CommandKind::kDrop:
  case CommandKind::kStopListening:
  case CommandKind::kListen: return true;
  }
  return true;
}

// Gives a prefix such as "demo.txt:12: " for every message about a script line.
std::string Where(const std::string &fileName, int line) {
  return fileName + ":" + std::to_string(line) + ": ";
}

// The server listens when the script starts; listen and stop-listening
// must alternate from there, and restart needs a listening server.
bool CheckListening(const Script &script, std::string *error) {
  // Follows the state the server would be in before each command, without running anything, so a
  // wrong order is found before the script starts.
  bool listening = true;
  for (const Command &command : script.commands) {
    const char *fault = nullptr;
    switch (command.kind) {
    case CommandKind::kListen:
      if (listening) fault = "listen: the server is already listening";
      listening = true;
      break;
    case CommandKind::kStopListening:
      if (!listening) fault = "stop-listening: the server is not listening";
      listening = false;
      break;
    case CommandKind::kRestart:
      if (!listening) fault = "restart: the server is not listening";
      // restart leaves the state as it is: the server counts as listening again afterwards, so a
      // listen right after it is a fault.
      break;
    default: break;
    }
    if (fault != nullptr) {
      *error = Where(script.fileName, command.line) + fault;
      return false;
    }
  }
  return true;
}

// Returns -1 for anything but a hex digit, which cannot be confused with the values 0 to 15.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr int kHexDigitBits = 4;

} // namespace

const char *CommandName(CommandKind kind) {
  for (const CommandInfo &info : kCommands)
    if (info.kind == kind) return info.name;
  // Reached only for a kind that has no row in kCommands.
  return "?";
}

bool DecodeEscapes(const std::string &text, std::string *bytes,
                   std::string *error) {
  // Collected here and copied to *bytes at the end, so a bad escape leaves the caller's string
  // unchanged.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 == text.size()) {
      *error = "a backslash ends the text (write \\\\ for a backslash)";
      return false;
    }
    // Steps onto the character after the backslash; the loop's own ++i then passes it. The check
    // above guarantees that it exists.
    const char kind = text[++i];
    switch (kind) {
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case '\\': out += '\\'; break;
    case 'x': {
      // A digit beyond the end of the text counts as invalid, so "\x4" at the end is an error
      // instead of a read past it.
      const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        *error = "\\x needs two hex digits";
        return false;
      }
      // For \x41, high is 4 and low is 1, which makes 0x41, an 'A'. \x00 is allowed too, since
      // std::string can hold a zero byte.
      out += static_cast<char>((high << kHexDigitBits) | low);
      i += 2;
      break;
    }
    default:
      *error = std::string("unknown escape '\\") + kind +
               "' (known: \\n \\r \\t \\\\ \\xNN)";
      return false;
    }
  }
  *bytes = out;
  return true;
}

bool ParseScript(const std::string &text, const std::string &fileName,
                 Script *script, std::string *error) {
  script->fileName = fileName;
  // Lets a Script be used again. After a failure it may hold the commands read before the fault,
  // so callers must go by the return value.
  script->commands.clear();
  int lineNumber = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // If the last line has no line feed, end is text.size() and this moves past it, which ends the
    // loop. A line feed at the very end does not produce an extra empty line.
    at = end + 1;
    // Counted before blank and comment lines are skipped, so the numbers in messages match the
    // file.
    ++lineNumber;

    const std::string content = Trim(StripComment(line));
    if (content.empty()) continue;
    const SplitLine split = Split(content);
    const CommandInfo *info = FindCommand(split.word);
    if (info == nullptr) {
      *error = Where(fileName, lineNumber) + "unknown command '" +
               split.word + "'";
      return false;
    }
    Command command;
    command.kind = info->kind;
    command.line = lineNumber;
    std::string fault;
    // The complete message reads like "demo.txt:3: hold: EVERY must be at least 1 ms".
    if (!ParseArguments(*info, split, &command, &fault)) {
      *error = Where(fileName, lineNumber) + info->name + ": " + fault;
      return false;
    }
    script->commands.push_back(command);
  }
  // The order can be checked only once all commands are known to be valid, so mistakes within a
  // line are reported first. A script without commands passes.
  return CheckListening(*script, error);
}

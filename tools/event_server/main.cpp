// rc-event-server: a stand-in for the remote-control event server on the
// developer's machine. It plays a script of button events, or turns key
// presses into them, for every client connected to 127.0.0.1.
//
// main reads the options (ParseOptions), reads and checks the script
// before anything listens (LoadScript), listens, runs the mode and closes.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "event_format.h"
#include "interactive.h"
#include "log.h"
#include "net.h"
#include "script.h"
#include "script_runner.h"
#include "server.h"
#include "stop_signal.h"

namespace {

// Exit statuses tell a caller what went wrong: 2 for a command line that makes no sense, 1 for a
// run that could not start or whose script failed, 0 otherwise, including --help and a stop by
// signal during a script that had not failed.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Has the type strtoul returns, so ParsePort compares before it narrows to uint16_t. Narrowing
// first would turn 65536 into 0.
constexpr unsigned long kMaxPort = 65535;
// Time the last lines get to reach the clients before the server closes.
constexpr Millis kFinalFlushTime{1000};
// The default port in the usage text: the module's, as a number's text.
#define QC_TEXT_OF(value) #value
// Two steps are needed because # does not expand its operand: QC_TEXT_OF(RC_DEFAULT_PORT) alone
// would give the macro's name as text, while the extra call expands it to its number first.
#define QC_NUMBER_TEXT(value) QC_TEXT_OF(value)

// Printed with fputs, not as a printf format, so a percent sign could stand here as it is. The
// default remote name is written out by hand and has to follow kDefaultRemote. The script commands
// repeat the usage column of kCommands in script.cpp, so a changed command needs both places.
const char kUsage[] =
    "usage: rc-event-server [--port N] [--remote NAME]\n"
    "                       (--script FILE | --interactive)\n"
    "                       [--no-accept] [--linger] [--quiet]\n"
    "Sends remote-control button events, one text line each, to every\n"
    "client connected to 127.0.0.1:N.\n"
    "  --port N       port to listen on (default " QC_NUMBER_TEXT(
        RC_DEFAULT_PORT) "; 0 picks a free one)\n"
    "  --remote NAME  remote name in the lines (default QuorvelRemote)\n"
    "  --script FILE  play the commands in FILE, then exit\n"
    "  --interactive  send a button for each key pressed on this terminal\n"
    "                 (native-only: not in the Windows build)\n"
    "  --no-accept    listen, but never accept a connection\n"
    "  --linger       after the script, serve until SIGINT or SIGTERM\n"
    "                 (on Windows: Ctrl-C, Ctrl-Break)\n"
    "  --quiet        print nothing but the listening line and errors\n"
    "Script commands, one per line ('#' starts a comment, times in ms):\n"
    "  wait-client [N] [TIMEOUT]   tap BUTTON\n"
    "  hold BUTTON DURATION EVERY [FIRST]   (FIRST: the press to its first\n"
    "                                        repeat; default EVERY)\n"
    "  wait DURATION   raw TEXT   drop   stop-listening   listen\n"
    "  restart DURATION   say TEXT   remote NAME\n";

// The defaults are what a run gets when an option is left out. An empty scriptFile means that no
// script was given, which is how ParseOptions tells the two modes apart.
struct Options {
  uint16_t port = kDefaultPort;
  std::string remote = kDefaultRemote;
  std::string scriptFile;
  bool interactive = false;
  bool noAccept = false;
  bool linger = false;
  bool quiet = false;
  bool help = false;
};

// Returns the status as well as printing, so that ParseOptions can report and leave in one
// statement. The usage goes to stderr here, but to stdout when --help asks for it.
int UsageError(const std::string &what) {
  PrintError("%s", what.c_str());
  fputs(kUsage, stderr);
  return kExitUsage;
}

// Leaves *port alone unless the whole text is a number from 0 to 65535.
bool ParsePort(const char *text, uint16_t *port) {
  char *end = nullptr;
  errno = 0;
  const unsigned long value = strtoul(text, &end, 10);
  // In order: no digits at all ("abc"), something after the digits ("80x"), overflow of unsigned
  // long, and a number beyond the port range. The sign check is needed because strtoul takes
  // signs, so "+80" or "-0" would otherwise pass.
  if (end == text || *end != '\0' || errno != 0 || value > kMaxPort ||
      text[0] == '-' || text[0] == '+')
    return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Returns kExitOk, or the status of the usage error it has printed.
int ParseOptions(int argc, char **argv, Options *options) {
  // Options are taken from left to right, and a repeated --port, --remote or --script overrides
  // the earlier one.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool takesValue = option == "--port" || option == "--remote" ||
                            option == "--script";
    // Must come before the ++i below, which would otherwise step past the last argument. The word
    // after such an option is its value whatever it looks like: "--script --quiet" names a file
    // called --quiet.
    if (takesValue && i + 1 == argc)
      return UsageError(option + " needs a value");
    const char *value = takesValue ? argv[++i] : nullptr;
    if (option == "--port") {
      if (!ParsePort(value, &options->port))
        return UsageError(std::string("--port: '") + value +
                          "' is not a port number (0 to 65535)");
    } else if (option == "--remote") {
      if (!IsPlainWord(value))
        return UsageError(std::string("--remote: '") + value +
                          "' is not one word");
      options->remote = value;
    } else if (option == "--script") {
      options->scriptFile = value;
    } else if (option == "--interactive") {
      options->interactive = true;
    } else if (option == "--no-accept") {
      options->noAccept = true;
    } else if (option == "--linger") {
      options->linger = true;
    } else if (option == "--quiet") {
      options->quiet = true;
    } else if (option == "--help" || option == "-h") {
      options->help = true;
    } else {
      return UsageError("unknown option '" + option + "'");
    }
  }
  // Tested after the loop, so a bad option is reported even next to --help, but before the mode
  // checks, so --help works on its own.
  if (options->help) return kExitOk;
  const bool script = !options->scriptFile.empty();
  // The two flags are equal when both modes are given or neither is, and both cases are errors.
  if (script == options->interactive)
    return UsageError("give either --script FILE or --interactive");
  if (options->linger && !script)
    return UsageError("--linger goes with --script");
  return kExitOk;
}

// Binary mode keeps the bytes as they are on Windows too; the script reader copes with carriage
// returns itself. fread returns 0 at the end of the file and on an error alike, so ferror has to
// tell them apart before fclose.
bool ReadFile(const std::string &path, std::string *text) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, got);
  const bool ok = ferror(file) == 0;
  fclose(file);
  return ok;
}

bool LoadScript(const std::string &path, Script *script) {
  std::string text;
  if (!ReadFile(path, &text)) {
    PrintError("cannot read %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  std::string error;
  // The error already names the file, and the line at fault, so it is printed without any
  // addition.
  if (!ParseScript(text, path, script, &error)) {
    PrintError("%s", error.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  StartClock();
  Options options;
  const int usage = ParseOptions(argc, argv, &options);
  if (usage != kExitOk) return usage;
  if (options.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  SetQuiet(options.quiet);

  Script script;
  // Reading the script before Listen means that a script with a mistake ends the run before a
  // client can connect. ParseOptions has made sure that scriptFile is set whenever interactive is
  // not.
  if (!options.interactive && !LoadScript(options.scriptFile, &script))
    return kExitFailure;
  std::string error;
  if (options.interactive && !CanRunInteractive(&error)) {
    PrintError("%s", error.c_str());
    return kExitFailure;
  }
  NetFailure failure;
  // net.h requires this once before any other socket call, so it precedes Listen.
  if (!NetStartup(&failure)) {
    PrintError("cannot start the socket library: %s",
               NetErrorText(failure.error).c_str());
    return kExitFailure;
  }
  if (!InstallStopSignals(&error)) {
    PrintError("cannot set up signal handling: %s", error.c_str());
    return kExitFailure;
  }

  Server server;
  server.port = options.port;
  server.accepting = !options.noAccept;
  if (!Listen(&server, &error)) {
    PrintError("%s", error.c_str());
    return kExitFailure;
  }
  // Takes the port from server, not from options, since --port 0 asks for a free one and readers
  // of this line need the real number.
  PrintListening(server.port);

  int status = kExitOk;
  if (options.interactive) {
    status = RunInteractive(&server, options.remote);
  } else {
    RunOptions run;
    run.remote = options.remote;
    run.linger = options.linger;
    // Only kFailed changes the exit status; every other result counts as success.
    if (RunScript(script, run, &server) == RunResult::kFailed)
      status = kExitFailure;
  }
  // After a stop request the run ends without waiting for slow clients. Otherwise unsent lines get
  // up to one second, and this has to happen before DropClients closes the connections they would
  // go out on.
  if (StopRequested()) Log("stopping on a signal");
  else FlushUnsent(&server, Clock::now() + kFinalFlushTime);
  const size_t closed = DropClients(&server);
  StopListening(&server);
  Log("closed %zu %s and stopped", closed,
      Plural(closed, "connection", "connections"));
  return status;
}

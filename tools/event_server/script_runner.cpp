// Runs the commands of a script one after the other. Every command that
// takes time serves the clients while it waits (ServeUntil), so clients
// can connect, send and leave at any point of the script.
#include "script_runner.h"

#include "event_format.h"

namespace {

// Plays a script on the calling thread: RunScript hands its commands one at a time to Run, which
// picks the code for the kind, and the Step that comes back decides whether the loop goes on. The
// Runner lasts for the whole script, so a remote command changes the name sent by the taps and
// holds after it. A kFail ends the run as kFailed, a kStop as kFinished.
struct Runner {
  const Script &script;
  Server *server;
  std::string remote;
};

enum class Step { kNext, kStop, kFail };

Step Fail(const Runner &runner, const Command &command,
          const std::string &what) {
  PrintError("%s:%d: %s: %s", runner.script.fileName.c_str(), command.line,
             CommandName(command.kind), what.c_str());
  return Step::kFail;
}

Step Wait(Runner &runner, Millis duration) {
  return ServeUntil(runner.server, Clock::now() + duration) ? Step::kNext
                                                            : Step::kStop;
}

Step WaitClient(Runner &runner, const Command &command) {
  Log("waiting for %u %s", command.count,
      Plural(command.count, "client", "clients"));
  // One deadline covers the whole wait and new clients do not extend it: with 30000 ms, a first
  // client after 29 s leaves 1 s for the second.
  const Clock::time_point deadline =
      Clock::now() + Millis(command.durationMs);
  // Clients that leave are taken out of the list, so this counts those connected at the moment,
  // not all that ever came.
  while (runner.server->clients.size() < command.count) {
    const ServeResult result = Serve(runner.server, deadline, kNoSocket);
    if (result == ServeResult::kStop) return Step::kStop;
    // Serve accepts clients before it looks at the time, so the round that reports the deadline
    // may also bring the last client; counting again keeps that from failing.
    if (result == ServeResult::kDeadline &&
        runner.server->clients.size() < command.count) {
      return Fail(runner, command,
                  "timed out after " + std::to_string(command.durationMs) +
                      " ms with " +
                      std::to_string(runner.server->clients.size()) + " of " +
                      std::to_string(command.count) + " clients connected");
    }
  }
  return Step::kNext;
}

// The sends are scheduled from the start of the hold, so the time a send
// and its logging take never adds up into drift: the press at its start,
// the first repeat firstMs later, each next one everyMs after that.
Step Hold(Runner &runner, const Command &command) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + Millis(command.durationMs);
  const uint32_t firstMs = command.firstMs != 0 ? command.firstMs
                                                : command.everyMs;
  uint32_t repeat = 0;
  // For 500 ms with a repeat every 100, lines go out at 0, 100, 200, 300 and 400; 500 is the end
  // and sends nothing. The step runs after ++repeat, so repeat - 1 starts at 0 and does not wrap.
  for (Clock::time_point at = start; at < end;
       at = start + Millis(static_cast<int64_t>(firstMs) +
                           static_cast<int64_t>(command.everyMs) *
                               (repeat - 1))) {
    // When at is already past, this still serves a round before it returns, so late lines follow
    // at once instead of being skipped.
    if (!ServeUntil(runner.server, at)) return Step::kStop;
    SendButton(runner.server, command.text, repeat, runner.remote);
    ++repeat;
  }
  return ServeUntil(runner.server, end) ? Step::kNext : Step::kStop;
}

Step ListenAgain(Runner &runner, const Command &command) {
  std::string error;
  // The first Listen stored the real port in server->port, so a server started on port 0 comes
  // back on the same one.
  if (!Listen(runner.server, &error)) return Fail(runner, command, error);
  Log("listening again");
  return Step::kNext;
}

void Drop(Runner &runner) {
  const size_t count = DropClients(runner.server);
  Log("dropped %zu %s", count, Plural(count, "connection", "connections"));
}

Step Run(Runner &runner, const Command &command) {
  switch (command.kind) {
  case CommandKind::kWaitClient: return WaitClient(runner, command);
  case CommandKind::kTap:
    SendButton(runner.server, command.text, 0, runner.remote);
    return Step::kNext;
  case CommandKind::kHold: return Hold(runner, command);
  case CommandKind::kWait: return Wait(runner, Millis(command.durationMs));
  case CommandKind::kRaw: {
    const size_t reached = Broadcast(runner.server, command.text);
    Log("sent %zu raw %s to %zu %s", command.text.size(),
        Plural(command.text.size(), "byte", "bytes"), reached,
        Plural(reached, "client", "clients"));
    return Step::kNext;
  }
  case CommandKind::kDrop: Drop(runner); return Step::kNext;
  case CommandKind::kStopListening:
    StopListening(runner.server);
    Log("stopped listening");
    return Step::kNext;
  case CommandKind::kListen: return ListenAgain(runner, command);
  case CommandKind::kRestart: {
    // No round of Serve runs between these two steps, so no client can be accepted after the drop
    // and live through the pause.
    Drop(runner);
    StopListening(runner.server);
    Log("stopped listening");
    const Step waited = Wait(runner, Millis(command.durationMs));
    return waited == Step::kNext ? ListenAgain(runner, command) : waited;
  }
  case CommandKind::kSay: Log("%s", command.text.c_str()); return Step::kNext;
  case CommandKind::kRemote:
    runner.remote = command.text;
    Log("remote is now %s", command.text.c_str());
    return Step::kNext;
  }
  return Step::kNext;
}

} // namespace

void SendButton(Server *server, const std::string &button, uint32_t repeat,
                const std::string &remote) {
  const size_t reached =
      Broadcast(server, FormatEventLine(button, repeat, remote));
  Log("%s", FormatSentLog(button, repeat, reached).c_str());
}

RunResult RunScript(const Script &script, const RunOptions &options,
                    Server *server) {
  Runner runner{script, server, options.remote};
  for (const Command &command : script.commands) {
    const Step step = Run(runner, command);
    if (step == Step::kFail) return RunResult::kFailed;
    if (step == Step::kStop) return RunResult::kFinished;
  }
  Log("end of script");
  if (options.linger) {
    Log("serving until SIGINT or SIGTERM");
    // Serve also comes back after activity and after its longest single wait, so the loop goes on
    // for everything but a stop.
    while (Serve(server, Clock::time_point::max(), kNoSocket) !=
           ServeResult::kStop) {
    }
  }
  return RunResult::kFinished;
}

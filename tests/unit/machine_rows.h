// The rows that feed the connection's state machine by hand with a clock
// the test holds: no sockets, no threads, no sleeps. Each row is one run
// of the worker's life as a list of steps: at a time, an input, the
// actions the machine must answer with and the wait it must ask for next;
// then the trace lines the run must have written and the run state it
// must have left. Shared by the machine's tests (connection_machine_test,
// machine_round_test, machine_changes_test).
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "client/host_text.h"
#include "connection/connection_machine.h"
#include "connection/press_delivery.h"
#include "settings/global_settings.h"
#include "settings/settings_store.h"
#include "fake_platform.h"
#include "test_output.h"

namespace machine_rows {

const uint32_t kAny = 0xFFFFFFFEu; // a step that does not check the wait
const uint32_t kForever = kWaitForever;

struct Step {
  uint32_t at;            // ms since the row's start
  const char *input;      // see Parse
  const char *actions;    // see Text, space-separated, in order
  uint32_t wait = kAny;   // MachineWaitMs right after
};

struct Row {
  const char *what;
  const char *host; // a dotted address, or a name
  std::vector<Step> steps;
  std::vector<std::string> trace; // pieces of lines, in order
  int32_t runState = Running;
  uint32_t start = 1000; // the clock at the row's start
  std::map<std::string, std::string> keys = {}; // settings of the client
  std::vector<std::string> posts = {};          // names posted, in order
};

// "start", "library ok", "library fail E", "found ADDRESS..." (with "old"
// among them, the answer of the lookup let go before the last), "lookup fail
// E", "pool full", "connected N", "socket fail N E", "connect fail N E",
// "keepalive fail N E", "bytes N TEXT", "ended N E", "time", "host gone"
// and "host there" (what a look at the window found), "wait fail E",
// "stop", "woke MS" (the clocks saw MS asleep) and "woke" (the system's
// notification alone), "seed N" (the start with its seed), "server HOST PORT" (the settings chose another
// server). TEXT is one event line, its line feed added; each ADDRESS is a
// literal (127.0.0.1, ::1) that found points at in *found.
inline MachineInput In(InputKind kind, uint32_t attempt = 0,
                       uint32_t error = 0, int32_t count = 0,
                       bool ok = false) {
  MachineInput in = {};
  in.kind = kind;
  in.attempt = attempt;
  in.error = error;
  in.count = count;
  in.ok = ok;
  return in;
}

inline MachineInput LookupIn(LookupOutcome outcome, uint32_t error = 0) {
  MachineInput in = In(kInLookup, 0, error);
  in.lookup = outcome;
  return in;
}

inline MachineInput Parse(const std::string &text, std::string *bytes,
                          std::vector<PlatAddress> *found) {
  unsigned n = 0, e = 0;
  char rest[128] = "";
  if (text == "start") return In(kInStart);
  if (sscanf(text.c_str(), "seed %u", &n) == 1) {
    MachineInput in = In(kInStart);
    in.seed = n;
    return in;
  }
  if (text == "library ok") return In(kInLibrary, 0, 0, 0, true);
  if (sscanf(text.c_str(), "library fail %u", &e) == 1) return In(kInLibrary, 0, e);
  if (text.compare(0, 6, "found ") == 0) {
    found->clear();
    size_t at = 6;
    while (at < text.size()) {
      const size_t space = text.find(' ', at);
      const std::string word = text.substr(at, space - at);
      if (word != "old") found->push_back(ParseHost(word.c_str()).address);
      at = space == std::string::npos ? text.size() : space + 1;
    }
    MachineInput in = LookupIn(kLookupFound);
    in.addresses = found->data();
    in.addressCount = static_cast<uint32_t>(found->size());
    return in;
  }
  if (sscanf(text.c_str(), "lookup fail %u", &e) == 1)
    return LookupIn(kLookupFailed, e);
  if (text == "pool full") return LookupIn(kLookupPoolFull);
  if (sscanf(text.c_str(), "connected %u", &n) == 1) return In(kInConnected, n);
  if (sscanf(text.c_str(), "socket fail %u %u", &n, &e) == 2)
    return In(kInSocketFailed, n, e);
  if (sscanf(text.c_str(), "connect fail %u %u", &n, &e) == 2)
    return In(kInConnectFailed, n, e);
  if (sscanf(text.c_str(), "keepalive fail %u %u", &n, &e) == 2)
    return In(kInKeepAliveFailed, n, e);
  if (sscanf(text.c_str(), "bytes %u %127[^\n]", &n, rest) == 2) {
    *bytes = std::string(rest) + "\n";
    return In(kInBytes, n, 0, static_cast<int32_t>(bytes->size()));
  }
  if (sscanf(text.c_str(), "ended %u %u", &n, &e) == 2) return In(kInEnded, n, e);
  if (text == "time") return In(kInTime);
  if (text == "host gone") return In(kInWindowLooked);
  if (text == "host there") return In(kInWindowLooked, 0, 0, 0, true);
  if (sscanf(text.c_str(), "wait fail %u", &e) == 1) return In(kInWaitFailed, 0, e);
  if (text == "stop") return In(kInStop);
  if (sscanf(text.c_str(), "woke %u", &n) == 1)
    return In(kInWoke, 0, 0, static_cast<int32_t>(n));
  if (text == "woke") return In(kInWoke);
  if (text.compare(0, 7, "server ") == 0) return In(kInServerChanged);
  ADD_FAILURE() << "no such input: " << text;
  return In(kInTime);
}

inline std::string Text(const Actions &out) {
  std::string text;
  for (uint32_t i = 0; i < out.count; ++i) {
    const Action &a = out.list[i];
    if (!text.empty()) text += ' ';
    switch (a.kind) {
    case kActStartLibrary: text += "library"; break;
    case kActLookUp: text += "lookup"; break;
    case kActAbandonLookup: text += "abandon"; break;
    case kActOpen: text += "open" + std::to_string(a.attempt); break;
    case kActReceive: text += "receive" + std::to_string(a.attempt); break;
    case kActClose: text += "close" + std::to_string(a.attempt); break;
    case kActLookAtWindow: text += "host"; break;
    case kActEndWithoutHost: text += "end"; break;
    case kActProbe: text += "probe" + std::to_string(a.attempt); break;
    case kActProbeEnd: text += "probeend" + std::to_string(a.attempt); break;
    case kActTakeMore: text += "more" + std::to_string(a.attempt); break;
    }
  }
  return text;
}

inline void ExpectLinesInOrder(const std::string &text,
                               const std::vector<std::string> &pieces) {
  size_t at = 0;
  for (const std::string &piece : pieces) {
    const size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "no \"" << piece << "\" (in order) in:\n"
                                        << text;
    at = found + piece.size();
  }
}

// A running client of the test's own for host (a dotted address, a name
// or a list) with the settings keys, tracing to trace.txt, and its output
// (the caller's to delete) to a window; the fake platform begun afresh.
inline RcClient *RowClient(const char *host,
                           const std::map<std::string, std::string> &keys,
                           TestOutput **made) {
  fake::Reset();
  RcClient *client = CreateClient();
  fake::Profiles()["host.ini"]["QuorvelClient"] = keys;
  LoadSettings(&client->settings, u"host.ini");
  TestOutput *output = new TestOutput();
  *made = output;
  output->window = reinterpret_cast<PlatWindow>(0x1234);
  KeepHoldNames(*output->names, client->settings.press);
  // A list of servers is chosen as a start chooses it; one server is the
  // record itself.
  if (strchr(host, ',') != nullptr) {
    strcpy(client->settings.host, host);
    client->settings.port = 8765;
    ChooseServer(&client->settings);
  } else {
    strcpy(client->settings.server.host, host);
    client->settings.server.port = 8765;
  }
  client->runState = Running;
  client->hostHadWindow = true;
  client->trace = OpenTrace(u"trace.txt");
  return client;
}

// Feeds in at now as the worker performs an answer: what was said is
// written, the posts made, and each post that failed fed back at once (its
// actions belong to this input's). The actions, as Text gives them.
inline std::string FeedAsWorker(ConnectionMachine &machine, RcClient &client,
                                TestOutput &output, const MachineInput &in,
                                uint32_t now) {
  std::string actions;
  std::vector<MachineInput> inputs = {in};
  for (size_t n = 0; n < inputs.size(); ++n) {
    Actions out;
    ResetActions(out, true);
    MachineFeed(machine, inputs[n], now, out);
    WriteSaid(client.trace, out.press.said);
    Delivery delivery;
    DeliverPosts(output, client, out.press, &delivery);
    for (uint32_t i = 0; i < delivery.failedCount; ++i) {
      MachineInput failed = In(kInPostFailed);
      failed.post = delivery.failed[i].post;
      failed.failure = delivery.failed[i].failure;
      failed.ok = !delivery.failed[i].hostGone;
      inputs.push_back(failed);
    }
    const std::string text = Text(out);
    if (!text.empty()) actions += (actions.empty() ? "" : " ") + text;
  }
  return actions;
}

// The input a step's text names (see Parse), as the worker would feed it
// to machine: its bytes in the reader's space, its attempt's generation
// (or its lookup's), a connection's buffer, a server the settings chose
// (in server, or in a list chosen as the settings choose one). A stop
// stops the client first, as RequestStop does.
inline MachineInput StepInput(ConnectionMachine &machine, RcClient &client,
                              const char *text,
                              std::vector<PlatAddress> *found,
                              ServerSpec *server) {
  std::string bytes;
  MachineInput in = Parse(text, &bytes, found);
  if (in.kind == kInBytes && machine.reader.buffer != nullptr) {
    int32_t capacity = 0;
    memcpy(ReaderSpace(machine.reader, &capacity), bytes.data(),
           bytes.size());
  }
  if (in.kind == kInStop) client.runState = Stopped;
  unsigned port = 0;
  static Settings chosen;
  if (sscanf(text, "server %63s %u", server->host, &port) == 2) {
    server->port = static_cast<uint16_t>(port);
    in.server = server;
    if (strchr(server->host, ',') != nullptr) {
      chosen = Settings{};
      strcpy(chosen.host, server->host);
      chosen.port = static_cast<int32_t>(port);
      chosen.failBack = 1;
      ChooseServer(&chosen);
      in.server = &chosen.server;
    }
  }
  // An input about an attempt names the attempt its slot holds now, or
  // with "old" the one it held before (closed since).
  if (in.attempt < kAttemptsMax) {
    in.generation = machine.attempts[in.attempt].generation;
    if (strstr(text, " old") != nullptr) --in.generation;
  }
  // A lookup's answer names the lookup asked for last, or with "old" the
  // one before (let go since).
  if (in.kind == kInLookup)
    in.generation = machine.lookups - (strstr(text, " old") != nullptr ? 1 : 0);
  // A connection receives into a buffer the worker gives it, one per slot
  // (a server tried back connects beside the connection).
  if (in.kind == kInConnected)
    in.buffer = client.receiveBuffers[in.attempt % kReceiveBuffers];
  return in;
}

inline void RunRow(const Row &row) {
  SCOPED_TRACE(row.what);
  TestOutput *output = nullptr;
  RcClient *client = RowClient(row.host, row.keys, &output);
  ConnectionMachine machine;
  MachineInit(machine, client, output, client->settings.server);
  std::vector<PlatAddress> found;
  for (const Step &step : row.steps) {
    SCOPED_TRACE(std::string("at ") + std::to_string(step.at) + ": " + step.input);
    const uint32_t now = row.start + step.at;
    fake::SetTime(now);
    ServerSpec server = {};
    const MachineInput in =
        StepInput(machine, *client, step.input, &found, &server);
    EXPECT_EQ(FeedAsWorker(machine, *client, *output, in, now), step.actions);
    if (step.wait != kAny) EXPECT_EQ(MachineWaitMs(machine, now), step.wait);
  }
  EXPECT_EQ(client->runState.load(), row.runState);
  EXPECT_EQ(fake::PostedNames(), row.posts);
  CloseTrace(client->trace, kWaitForever);
  ExpectLinesInOrder(fake::Files()["trace.txt"], row.trace);
  DestroyClient(client);
  delete output;
}

} // namespace machine_rows

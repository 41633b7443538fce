// The real rc-event-server over loopback sockets: what clients receive
// byte for byte, how connections are dropped and refused, how the server
// starts, fails and stops. Each test starts its own server on a free port.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "event_format.h"
#include "server_process.h"

namespace {

// Runs the server as a separate process and judges it from outside: by the bytes its clients
// receive, its exit status and what it prints. A test writes a script to a temporary file, starts
// the server on it and, where clients are needed, connects them to the port that StartScripted
// returns. Scripts with clients mostly open with wait-client, which holds back the first line
// until the test has connected. Output is mostly read after WaitForExit, when the log is complete.
constexpr Millis kRetryPause{20};

// Builds the expected line with the server's own formatter, so a change of format would go
// unnoticed by the comparisons alone; the first test therefore also checks one line against
// literal text.
std::string Line(const std::string &button, uint32_t repeat,
                 const std::string &remote = kDefaultRemote) {
  return FormatEventLine(button, repeat, remote);
}

// Starts a server playing script on a free port; returns the port, or 0
// if it did not come up listening.
uint16_t StartScripted(ServerProcess *server, const TempScript &script,
                       const std::vector<std::string> &extra = {}) {
  // Port 0 lets the system pick a free port, so tests running side by side do not collide. A
  // listening socket never has port 0, which leaves that value free to mean failure.
  std::vector<std::string> args = {"--port", "0", "--script", script.path};
  args.insert(args.end(), extra.begin(), extra.end());
  if (!StartServer(args, server)) return 0;
  return WaitForListening(server, kTestTimeout);
}

TEST(EventServerScript, SendsExactBytesToEveryClient) {
  // Nothing is sent before both clients are in, so both must see the same stream from its first
  // byte.
  TempScript script("wait-client 2\n"
                    "tap KEY_PLAY\n"
                    "hold KEY_VOLUMEUP 500 100\n"
                    "raw \\x00ab\\tc\\\\d\\r\\n0123 00 partial\n"
                    "remote Other\n"
                    "tap KEY_OK\n");
  ServerProcess server;
  const uint16_t serverPort = StartScripted(&server, script);
  ASSERT_NE(serverPort, 0) << Stdout(&server) << Stderr(&server);
  TestClient first, second;
  ASSERT_TRUE(Connect(serverPort, &first));
  ASSERT_TRUE(Connect(serverPort, &second));
  // Whatever a client sends is read and thrown away.
  const std::string chatter = "hello server\n";
  // MSG_NOSIGNAL turns a connection closed by the server into an error the assertion reports,
  // where SIGPIPE would end the whole test program.
  ASSERT_EQ(send(second.fd, chatter.data(), chatter.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(chatter.size()));

  // The length is given because the text starts with a zero byte, at which a plain literal would
  // end. It is 9 bytes up to the line break and 15 after it; with no newline at its end, the
  // KEY_OK line follows directly on "partial".
  const std::string raw("\0ab\tc\\d\r\n0123 00 partial", 24);
  std::string expected = Line("KEY_PLAY", 0);
  const size_t holdStart = expected.size();
  // A hold of 500 ms repeating every 100 sends at 0, 100, 200, 300 and 400, hence repeats 0 to 4.
  for (uint32_t repeat = 0; repeat < 5; ++repeat)
    expected += Line("KEY_VOLUMEUP", repeat);
  // The index of the newline that ends repeat 4; holdStart is the first byte of repeat 0, so the
  // two arrivals span the whole hold.
  const size_t lastHoldLine = expected.size() - 1;
  expected += raw + Line("KEY_OK", 0, "Other");

  const Received a = ReadUntilClosed(first.fd, kTestTimeout);
  const Received b = ReadUntilClosed(second.fd, kTestTimeout);
  EXPECT_TRUE(a.closed);
  EXPECT_TRUE(b.closed);
  EXPECT_EQ(a.bytes, expected);
  EXPECT_EQ(b.bytes, expected);
  // The checks above let the test go on after a mismatch; this one stops it before substr could
  // throw on a stream that is too short.
  ASSERT_GE(a.bytes.size(), holdStart);
  // The first character outside the set stands at index 16, so the line opens with exactly sixteen
  // lowercase hex digits.
  EXPECT_EQ(a.bytes.find_first_not_of("0123456789abcdef"), 16u);
  EXPECT_EQ(a.bytes.substr(16, holdStart - 16), " 00 KEY_PLAY QuorvelRemote\n");
  // The repeats of the hold are spread over its time (400 ms from the
  // first to the last), not sent in one burst.
  if (a.bytes == expected) {
    // 250 leaves 150 ms for a first line that is read late, while a burst would give a difference
    // near 0. Only the first client is timed, since the second is read after the first one's
    // stream has ended.
    EXPECT_GE(ArrivalOf(a, lastHoldLine) - ArrivalOf(a, holdStart),
              Millis(250));
  }

  EXPECT_EQ(WaitForExit(&server, kTestTimeout), 0) << Stderr(&server);
  const std::string log = Stdout(&server);
  for (const std::string &entry :
       {std::string("client connected (2 now)"),
        FormatSentLog("KEY_PLAY", 0, 2), FormatSentLog("KEY_VOLUMEUP", 4, 2),
        std::string("sent 24 raw bytes to 2 clients"),
        std::string("remote is now Other"), FormatSentLog("KEY_OK", 0, 2)})
    EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
  EXPECT_EQ(Stderr(&server), "");
}

TEST(EventServerScript, DropClosesConnectionsButKeepsListening) {
  // The second wait-client starts counting from none, as the drop empties the client list; one new
  // connection is enough to release KEY_B.
  TempScript script("wait-client 2\ntap KEY_A\ndrop\n"
                    "wait-client 1 5000\ntap KEY_B\n");
  ServerProcess server;
  const uint16_t serverPort = StartScripted(&server, script);
  ASSERT_NE(serverPort, 0) << Stdout(&server) << Stderr(&server);
  TestClient first, second;
  ASSERT_TRUE(Connect(serverPort, &first));
  ASSERT_TRUE(Connect(serverPort, &second));
  // Both must end right after KEY_A: a client that outlived the drop would get KEY_B as well.
  for (const TestClient *client : {&first, &second}) {
    const Received got = ReadUntilClosed(client->fd, kTestTimeout);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, Line("KEY_A", 0));
  }
  TestClient third;
  // There is no retry here, unlike in the restart test: a drop leaves the listening socket open,
  // so the first attempt has to succeed.
  ASSERT_TRUE(Connect(serverPort, &third)) << strerror(errno);
  const Received got = ReadUntilClosed(third.fd, kTestTimeout);
  EXPECT_TRUE(got.closed);
  EXPECT_EQ(got.bytes, Line("KEY_B", 0));
  EXPECT_EQ(WaitForExit(&server, kTestTimeout), 0) << Stderr(&server);
  EXPECT_NE(Stdout(&server).find("dropped 2 connections"), std::string::npos);
}

TEST(EventServerScript, RestartRefusesConnectionsDuringThePause) {
  TempScript script("wait-client 1\ntap KEY_A\nrestart 400\n"
                    "wait-client 1 5000\ntap KEY_B\n");
  ServerProcess server;
  const uint16_t serverPort = StartScripted(&server, script);
  ASSERT_NE(serverPort, 0) << Stdout(&server) << Stderr(&server);
  TestClient first;
  ASSERT_TRUE(Connect(serverPort, &first));
  const Received before = ReadUntilClosed(first.fd, kTestTimeout);
  EXPECT_TRUE(before.closed);
  EXPECT_EQ(before.bytes, Line("KEY_A", 0));
  // Taken when the client sees the close, a little after the server made it, so the pause measured
  // from here can come out shorter than the real one.
  const Clock::time_point droppedAt = Clock::now();

  // Reconnect as the module does. A connect that slips into the queue of
  // the old listening socket just before it closes is reset without data;
  // that is a refusal too.
  int refusals = 0;
  Received after;
  Clock::time_point connectedAt;
  const Clock::time_point deadline = Clock::now() + kTestTimeout;
  while (after.bytes.empty() && Clock::now() < deadline) {
    TestClient again;
    if (!Connect(serverPort, &again)) {
      // Loopback refuses at once when nothing listens on the port; any other error would be a
      // fault of its own.
      EXPECT_EQ(errno, ECONNREFUSED);
      ++refusals;
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    // Overwritten by each connect that succeeds, so after the loop it belongs to the attempt that
    // received the data.
    connectedAt = Clock::now();
    after = ReadUntilClosed(again.fd, kTestTimeout);
    if (after.bytes.empty()) ++refusals;
  }
  EXPECT_GE(refusals, 1);
  // Also shows that the server came back on the port it had before, although it was started with
  // port 0.
  EXPECT_EQ(after.bytes, Line("KEY_B", 0));
  EXPECT_TRUE(after.closed);
  // The pause is 400 ms; half of it leaves room for any scheduling delay.
  EXPECT_GE(connectedAt - droppedAt, Millis(200));
  EXPECT_EQ(WaitForExit(&server, kTestTimeout), 0) << Stderr(&server);
  const std::string log = Stdout(&server);
  EXPECT_NE(log.find("stopped listening"), std::string::npos) << log;
  EXPECT_NE(log.find("listening again"), std::string::npos) << log;
}

TEST(EventServerScript, DropsAClientThatStopsReadingAndServesTheOthers) {
  // Far more than a stalled client's socket buffers and its queue hold
  // (about 3 MB and 256 KiB here). Each chunk is numbered, so a lost or
  // repeated piece shows.
  constexpr int kChunks = 4000;
  // The short waits let the server write out what is queued for the fast client, because raw
  // commands in a row do not serve in between. 50 chunks are 100000 bytes, well under the 262144 a
  // client may have queued; 80 waits of 2 ms add only 160 ms.
  constexpr int kChunksPerPause = 50;
  constexpr size_t kChunkSize = 2000;
  std::string text = "wait-client 2\n";
  std::string expected;
  for (int i = 1; i <= kChunks; ++i) {
    char number[16];
    snprintf(number, sizeof number, "%06d ", i);
    // The number takes 7 bytes, the filling 1992 and the newline 1, which makes 2000 on the wire
    // and 8000000 for all the chunks.
    const std::string chunk =
        number + std::string(kChunkSize - strlen(number) - 1, 'x');
    // The first \\n stays in the script as an escape, which raw decodes into the chunk's newline;
    // the \n after it ends the script line.
    text += "raw " + chunk + "\\n\n";
    expected += chunk + "\n";
    if (i % kChunksPerPause == 0) text += "wait 2\n";
  }
  TempScript script(text);
  ServerProcess server;
  const uint16_t serverPort = StartScripted(&server, script);
  ASSERT_NE(serverPort, 0) << Stdout(&server) << Stderr(&server);
  constexpr int kSmallBuffer = 4096;
  TestClient slow, fast;
  ASSERT_TRUE(Connect(serverPort, &slow, kSmallBuffer));
  ASSERT_TRUE(Connect(serverPort, &fast));

  // Only the fast client is read while the script runs, so the bytes for the slow one pile up in
  // the server until it is dropped.
  const Received fastGot = ReadUntilClosed(fast.fd, kTestTimeout);
  EXPECT_TRUE(fastGot.closed);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of megabytes of text.
  EXPECT_TRUE(fastGot.bytes == expected)
      << fastGot.bytes.size() << " of " << expected.size() << " bytes";
  EXPECT_EQ(WaitForExit(&server, kTestTimeout), 0) << Stderr(&server);
  // Read only after the server has exited, since reading earlier would drain the queue that is
  // meant to overflow. What arrives now had already been handed to the kernel before the drop.
  const Received slowGot = ReadUntilClosed(slow.fd, kTestTimeout);
  EXPECT_TRUE(slowGot.closed);
  EXPECT_LT(slowGot.bytes.size(), expected.size());
  // What the slow client did get must be an unbroken beginning of the stream: the drop may cut it
  // anywhere, even inside a chunk, but may not leave a gap.
  EXPECT_TRUE(expected.compare(0, slowGot.bytes.size(), slowGot.bytes) == 0)
      << "the slow client got bytes out of order";
  const std::string log = Stdout(&server);
  EXPECT_NE(log.find("dropped a slow client"), std::string::npos);
  // The count of 1 is the fast client; the slow one was already gone.
  EXPECT_NE(log.find("closed 1 connection and stopped"), std::string::npos);
}

// A script that puts the server into one kind of wait, and the signal to send while it is there.
struct SignalCase {
  const char *name;
  int signal;
  std::string script;
  std::vector<std::string> extra;
};

// GoogleTest finds this through the type's namespace and shows the case's name in messages instead
// of its raw bytes.
void PrintTo(const SignalCase &c, std::ostream *out) { *out << c.name; }

class EventServerSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EventServerSignal, EndsCleanlyAndClosesClients) {
  const SignalCase &c = GetParam();
  TempScript script(c.script);
  ServerProcess server;
  const uint16_t port = StartScripted(&server, script, c.extra);
  ASSERT_NE(port, 0) << Stdout(&server) << Stderr(&server);
  TestClient client;
  ASSERT_TRUE(Connect(port, &client));
  // Once the server has answered with a line, it is past its setup.
  ASSERT_EQ(ReadLine(client.fd, kTestTimeout), Line("KEY_A", 0));
  kill(server.pid, c.signal);
  // The script would go on for 20 s; the signal ends it well before.
  const Received rest = ReadUntilClosed(client.fd, kTestTimeout);
  EXPECT_TRUE(rest.closed);
  // Empty because nothing else is due: the next repeat of the hold case comes 5000 ms after its
  // first line, long after the signal.
  EXPECT_EQ(rest.bytes, "");
  // A stop counts as a finished run, so the status is 0, as if the script had reached its end.
  EXPECT_EQ(WaitForExit(&server, kTestTimeout), 0) << Stderr(&server);
  EXPECT_NE(Stdout(&server).find("stopping on a signal"), std::string::npos);
}

// One case for each place a script can be interrupted in here: the wait command, the pause between
// two repeats, and the loop after the last command, which only --linger enters.
INSTANTIATE_TEST_SUITE_P(
    Signals, EventServerSignal,
    testing::Values(
        SignalCase{"TermDuringWait", SIGTERM,
                   "wait-client 1\ntap KEY_A\nwait 20000\n", {}},
        SignalCase{"IntDuringHold", SIGINT,
                   "wait-client 1\nhold KEY_A 20000 5000\n", {}},
        SignalCase{"TermWhileLingering", SIGTERM,
                   "wait-client 1\ntap KEY_A\n", {"--linger"}}),
    [](const testing::TestParamInfo<SignalCase> &info) {
      // The name becomes part of the test's name, so it must be unique and hold only letters,
      // digits and underscores.
      return info.param.name;
    });

struct StartupCase {
  const char *name;
  std::vector<std::string> args; // {script} and {busy} are filled in
  std::string script;
  // In the cases below, 2 stands for a mistake on the command line, which also prints the usage,
  // and 1 for a fault found later, such as a busy port or a bad script.
  int status;
  std::string stderrStart; // {script} and {busy} are filled in
  bool listens;            // whether the listening line comes first
};

// Replaces every occurrence, so "{script}:4:" with the path /tmp/a becomes "/tmp/a:4:". Each
// search starts again at the beginning, so a value must not contain its own placeholder or the
// loop would not end.
std::string Fill(std::string text, const std::string &scriptPath,
                 uint16_t busyPort) {
  const std::pair<std::string, std::string> fields[] = {
      {"{script}", scriptPath}, {"{busy}", std::to_string(busyPort)}};
  for (const auto &field : fields)
    for (size_t at; (at = text.find(field.first)) != std::string::npos;)
      text.replace(at, field.first.size(), field.second);
  return text;
}

void PrintTo(const StartupCase &c, std::ostream *out) { *out << c.name; }

class EventServerStartup : public testing::TestWithParam<StartupCase> {};

TEST_P(EventServerStartup, FailsWithAClearMessage) {
  const StartupCase &c = GetParam();
  TempScript script(c.script);
  uint16_t busyPort = 0;
  // Keeps a port taken for the BusyPort case; it may be closed only after the server has exited,
  // or the server could get the port after all.
  const int occupied = OccupyPort(&busyPort);
  ASSERT_GE(occupied, 0);
  std::vector<std::string> args;
  for (const std::string &arg : c.args)
    args.push_back(Fill(arg, script.path, busyPort));
  ServerProcess server;
  ASSERT_TRUE(StartServer(args, &server));
  EXPECT_EQ(WaitForExit(&server, kTestTimeout), c.status);
  close(occupied);
  const std::string err = Stderr(&server);
  const std::string expected = Fill(c.stderrStart, script.path, busyPort);
  // Only the beginning is compared, so the cases that end in "usage:" do not depend on the rest of
  // the usage text. On a shorter output substr gives what there is, and the comparison fails
  // normally.
  EXPECT_EQ(err.substr(0, expected.size()), expected) << err;
  const std::string out = Stdout(&server);
  // Tells a fault found before listening from one found while the script runs: a script with a bad
  // line must leave standard output empty.
  if (c.listens)
    EXPECT_EQ(out.rfind("listening on 127.0.0.1:", 0), 0u) << out;
  else
    EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EventServerStartup,
    testing::Values(
        StartupCase{"BusyPort",
                    {"--port", "{busy}", "--script", "{script}"},
                    "tap KEY_A\n",
                    1,
                    "rc-event-server: port {busy} is busy (address already "
                    "in use)\n",
                    false},
        StartupCase{"BadLineBeforeListening",
                    {"--port", "0", "--script", "{script}"},
                    "wait-client\ntap KEY_A\n\nhold KEY_B 100\n",
                    1,
                    "rc-event-server: {script}:4: hold: missing argument "
                    "EVERY (usage: hold BUTTON DURATION EVERY [FIRST])\n",
                    false},
        StartupCase{"UnknownCommand",
                    {"--port", "0", "--script", "{script}"},
                    "# demo\ntapp KEY_A\n",
                    1,
                    "rc-event-server: {script}:2: unknown command 'tapp'\n",
                    false},
        StartupCase{"MissingScriptFile",
                    {"--port", "0", "--script", "{script}.missing"},
                    "",
                    1,
                    "rc-event-server: cannot read {script}.missing: No such "
                    "file or directory\n",
                    false},
        StartupCase{"WaitClientTimesOut",
                    {"--port", "0", "--script", "{script}"},
                    "say waiting\nwait-client 1 200\ntap KEY_A\n",
                    1,
                    "rc-event-server: {script}:2: wait-client: timed out "
                    "after 200 ms with 0 of 1 clients connected\n",
                    true},
        StartupCase{"InteractiveWithoutTerminal",
                    {"--port", "0", "--interactive"},
                    "",
                    1,
                    "rc-event-server: --interactive needs a terminal on "
                    "standard input\n",
                    false},
        StartupCase{"NoMode",
                    {"--port", "0"},
                    "",
                    2,
                    "rc-event-server: give either --script FILE or "
                    "--interactive\nusage: rc-event-server [--port N]",
                    false},
        StartupCase{"BothModes",
                    {"--script", "{script}", "--interactive"},
                    "",
                    2,
                    "rc-event-server: give either --script FILE or "
                    "--interactive\nusage:",
                    false},
        StartupCase{"PortOutOfRange",
                    {"--port", "65536", "--script", "{script}"},
                    "",
                    2,
                    "rc-event-server: --port: '65536' is not a port number "
                    "(0 to 65535)\nusage:",
                    false},
        StartupCase{"OptionWithoutValue",
                    {"--script"},
                    "",
                    2,
                    "rc-event-server: --script needs a value\nusage:",
                    false},
        StartupCase{"UnknownOption",
                    {"--script", "{script}", "--fast"},
                    "",
                    2,
                    "rc-event-server: unknown option '--fast'\nusage:",
                    false}),
    [](const testing::TestParamInfo<StartupCase> &info) {
      return info.param.name;
    });

TEST(EventServerOptions, QuietPrintsOnlyTheListeningLine) {
  // Both say and tap would normally be logged. The tap needs no client, as sending to nobody is
  // not a failure.
  TempScript script("say hello\ntap KEY_A\nwait 10\n");
  ServerProcess server;
  const uint16_t serverPort = StartScripted(&server, script, {"--quiet"});
  ASSERT_NE(serverPort, 0) << Stdout(&server) << Stderr(&server);
  EXPECT_EQ(WaitForExit(&server, kTestTimeout), 0);
  // The whole output is compared, so any further line fails the test; this one has to stay,
  // because with port 0 it names the real port.
  EXPECT_EQ(Stdout(&server),
            "listening on 127.0.0.1:" + std::to_string(serverPort) + "\n");
}

// With --no-accept the accept queue fills and further connects hang, which
// is the point of the option.
TEST(EventServerOptions, NoAcceptLeavesConnectsHanging) {
  TempScript script("wait 20000\n");
  ServerProcess server;
  const uint16_t serverPort = StartScripted(&server, script, {"--no-accept"});
  ASSERT_NE(serverPort, 0) << Stdout(&server) << Stderr(&server);
  // The backlog is 1, so four attempts are more than the queue takes. How many a kernel lets in
  // beyond the backlog differs, so the checks below ask for at least one of each kind.
  constexpr int kAttempts = 4;
  constexpr Millis kSettle{500};
  int fds[kAttempts];
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(serverPort);
  for (int &fd : fds) {
    // Non-blocking, because a connect that hangs is what the test expects and would otherwise
    // block it here.
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // The result is left unread: a connect still under way reports an error at this point, and the
    // poll below finds out how it ended.
    connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  }
  std::this_thread::sleep_for(kSettle);
  int connected = 0, hanging = 0;
  for (const int fd : fds) {
    pollfd entry = {fd, POLLOUT, 0};
    // A socket turns writable when its connect fails as well as when it succeeds; SO_ERROR tells
    // the two apart, and a failed one counts as neither connected nor hanging.
    int fault = 0;
    socklen_t length = sizeof fault;
    // With a timeout of 0, a result of 0 means the handshake has still not finished after the
    // settling time.
    if (poll(&entry, 1, 0) == 0) {
      ++hanging;
    } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &fault, &length) == 0 &&
               fault == 0) {
      ++connected;
    }
    close(fd);
  }
  EXPECT_GE(connected, 1);
  EXPECT_GE(hanging, 1);
  kill(server.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(&server, kTestTimeout), 0);
  // The connections counted above were completed by the kernel alone; the server must not have
  // taken any of them from the queue.
  EXPECT_EQ(Stdout(&server).find("client connected"), std::string::npos);
}

} // namespace

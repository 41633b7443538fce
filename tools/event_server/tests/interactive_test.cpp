// Interactive mode on a real terminal: the server runs in a tmux pane,
// keys are typed with tmux send-keys, and a client checks what arrives.
// The pane also records the terminal settings before and after the
// server, to show they are restored however it ends. Skipped without tmux.
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "event_format.h"
#include "server_process.h"

namespace {

constexpr Millis kPollPause{50};
// Longer than the auto-repeat window, so the next key is a new press.
constexpr Millis kNewPressPause{400};

std::string Run(const std::string &command) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    output.append(chunk, got);
  pclose(pipe);
  return output;
}

bool HaveTmux() { return system("command -v tmux >/dev/null 2>&1") == 0; }

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A tmux server of its own (its own socket name), killed on the way out
// together with whatever still runs in it.
struct TmuxPane {
  std::string tmux;

  explicit TmuxPane(const std::string &socketName)
      : tmux("TERM=xterm tmux -L " + socketName) {}
  ~TmuxPane() { Run(tmux + " kill-server 2>/dev/null"); }

  bool Start(const std::string &command) {
    return system((tmux + " new-session -d -s es -x 160 -y 50 '" + command +
                   "'").c_str()) == 0;
  }
  std::string Screen() { return Run(tmux + " capture-pane -p -t es"); }
  void Keys(const std::string &keys) {
    ASSERT_EQ(system((tmux + " send-keys -t es " + keys).c_str()), 0);
  }
  pid_t PanePid() {
    return static_cast<pid_t>(
        atoi(Run(tmux + " display-message -p -t es '#{pane_pid}'").c_str()));
  }

  // Waits until the screen shows text (times times); returns the screen,
  // or "" on timeout.
  std::string WaitFor(const std::string &text, int times = 1) {
    const Clock::time_point deadline = Clock::now() + kTestTimeout;
    while (Clock::now() < deadline) {
      const std::string screen = Screen();
      int seen = 0;
      for (size_t at = 0; (at = screen.find(text, at)) != std::string::npos;
           at += text.size())
        ++seen;
      if (seen >= times) return screen;
      std::this_thread::sleep_for(kPollPause);
    }
    return "";
  }
};

bool WaitForFile(const std::string &path) {
  const Clock::time_point deadline = Clock::now() + kTestTimeout;
  struct stat info;
  while (Clock::now() < deadline) {
    if (stat(path.c_str(), &info) == 0 && info.st_size > 0) return true;
    std::this_thread::sleep_for(kPollPause);
  }
  return false;
}

// The pane's shell runs the server as its one child.
pid_t ServerPid(pid_t shell) {
  const std::string children = ReadFile("/proc/" + std::to_string(shell) +
                                        "/task/" + std::to_string(shell) +
                                        "/children");
  return static_cast<pid_t>(atoi(children.c_str()));
}

enum class Ending { kQ, kCtrlC, kSigterm };

struct EndingCase {
  const char *name;
  Ending ending;
};

void PrintTo(const EndingCase &c, std::ostream *out) { *out << c.name; }

class EventServerInteractive : public testing::TestWithParam<EndingCase> {};

TEST_P(EventServerInteractive, SendsKeysAndRestoresTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const EndingCase &c = GetParam();
  const std::string name =
      std::string("es_") + c.name + "_" + std::to_string(getpid());
  const std::string dir = testing::TempDir() + name;
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  TmuxPane pane(name);
  const std::string paneCommand =
      "stty -g > " + dir + "/before; " RC_EVENT_SERVER_PATH
      " --interactive --port 0 --remote TmuxRemote; echo $? > " + dir +
      "/status; stty -g > " + dir + "/after; sleep 60";
  ASSERT_TRUE(pane.Start(paneCommand));

  // The help comes once the terminal is raw; the port is on the first line.
  const std::string screen = pane.WaitFor("q or Ctrl-C quits");
  ASSERT_NE(screen, "") << pane.Screen();
  const size_t at = screen.find("listening on 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << screen;
  const uint16_t port = static_cast<uint16_t>(
      atoi(screen.c_str() + at + strlen("listening on 127.0.0.1:")));
  TestClient client;
  ASSERT_TRUE(Connect(port, &client));
  ASSERT_NE(pane.WaitFor("client connected (1 now)"), "") << pane.Screen();

  pane.Keys("Up Enter Space BSpace + - 7 G");
  pane.Keys("-l xxx"); // one burst: a held key
  std::this_thread::sleep_for(kNewPressPause);
  pane.Keys("x");
  ASSERT_NE(pane.WaitFor(FormatSentLog("KEY_X", 2, 1)), "") << pane.Screen();
  std::this_thread::sleep_for(kNewPressPause);
  ASSERT_NE(pane.WaitFor(FormatSentLog("KEY_X", 0, 1), 2), "") << pane.Screen();
  switch (c.ending) {
  case Ending::kQ: pane.Keys("q"); break;
  case Ending::kCtrlC: pane.Keys("C-c"); break;
  case Ending::kSigterm: {
    const pid_t server = ServerPid(pane.PanePid());
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGTERM), 0);
    break;
  }
  }

  std::string expected;
  const std::pair<const char *, uint32_t> sent[] = {
      {"KEY_UP", 0},         {"KEY_OK", 0},         {"KEY_PLAY", 0},
      {"KEY_BACK", 0},       {"KEY_VOLUMEUP", 0},   {"KEY_VOLUMEDOWN", 0},
      {"KEY_7", 0},          {"KEY_G", 0},          {"KEY_X", 0},
      {"KEY_X", 1},          {"KEY_X", 2},          {"KEY_X", 0}};
  for (const auto &button : sent)
    expected += FormatEventLine(button.first, button.second, "TmuxRemote");
  const Received got = ReadUntilClosed(client.fd, kTestTimeout);
  EXPECT_TRUE(got.closed);
  EXPECT_EQ(got.bytes, expected);

  ASSERT_TRUE(WaitForFile(dir + "/after")) << pane.Screen();
  EXPECT_EQ(ReadFile(dir + "/status"), "0\n");
  EXPECT_EQ(ReadFile(dir + "/after"), ReadFile(dir + "/before"));
  for (const char *file : {"/before", "/after", "/status"})
    unlink((dir + file).c_str());
  rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Endings, EventServerInteractive,
                         testing::Values(EndingCase{"Q", Ending::kQ},
                                         EndingCase{"CtrlC", Ending::kCtrlC},
                                         EndingCase{"Sigterm",
                                                    Ending::kSigterm}),
                         [](const testing::TestParamInfo<EndingCase> &info) {
                           return info.param.name;
                         });

} // namespace

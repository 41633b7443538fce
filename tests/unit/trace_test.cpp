// The trace: what a session writes, that nothing is written without the
// key, and that it stays bounded and harmless when the file misbehaves.
#include "client_fixture.h"

namespace {

using fake::Call;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t feed; (feed = text.find('\n', at)) != std::string::npos;
       at = feed + 1)
    lines.push_back(text.substr(at, feed - at));
  return lines;
}

// Each expected piece must appear in its own line, in this order.
void ExpectLinesInOrder(const std::string &text,
                        const std::vector<std::string> &pieces) {
  const std::vector<std::string> lines = Lines(text);
  size_t line = 0;
  for (const std::string &piece : pieces) {
    while (line < lines.size() && lines[line].find(piece) == std::string::npos)
      ++line;
    ASSERT_LT(line, lines.size()) << "no line with \"" << piece << "\" in:\n"
                                  << text;
    ++line;
  }
}

class TraceTest : public ClientTest {
protected:
  // A session: three refused connects, a connection that brings a good
  // line, a bad one and a repeat too soon and then fails, the stop.
  void RunSession() {
    RcClient *client = CreateClient();
    std::vector<fake::Attempt> attempts(3);
    attempts.push_back({true,
                        {{"1 0 PLAY TV\nnot an event\n1 1 PLAY TV\n"}},
                        fake::End::Error});
    fake::ScriptAttempts(attempts, StopFromHost, client);
    Start(client);
    fake::RunThread();
    StopClient(client);
    DestroyClient(client);
  }
};

// A list of servers: the start says the servers in their order and the
// entry left out, and the connection which of them it is.
TEST_F(TraceTest, SaysTheServersOfAList) {
  Section()["Trace"] = "trace.txt";
  Section()["Host"] = "10.0.0.1, [::1]:9000 ,[bad],127.0.0.1";
  output->window = reinterpret_cast<PlatWindow>(0x1234);
  RunSession();
  ExpectLinesInOrder(
      fake::Files()["trace.txt"],
      {"started: server 10.0.0.1, [::1]:9000 ,[bad],127.0.0.1 port 8765",
       "3 servers, tried in this order: 10.0.0.1:8765, [::1]:9000, "
       "127.0.0.1:8765",
       "settings: Host's entry \"[bad]\" is left out: no address and no name",
       "connect to 10.0.0.1:8765 failed (error 10061); trying the next "
       "server, [::1]:9000",
       "connect to 127.0.0.1:8765 failed (error 10061); retry in 200 ms",
       "connected to 10.0.0.1:8765 (server 1 of 3) after 3 failed attempts"});
}

TEST_F(TraceTest, SaysWhatHappenedAndWhy) {
  Section()["Trace"] = "trace.txt";
  output->window = reinterpret_cast<PlatWindow>(0x1234);
  RunSession();
  const std::string &text = fake::Files()["trace.txt"];
  ExpectLinesInOrder(
      text, {"started: server 127.0.0.1 port 8765, Delay1 1000 ms, Delay2 200 ms",
             // A bare file name is where the profile calls read it.
             "INI file in use: C:\\fake\\host.ini",
             "connect to 127.0.0.1:8765 failed (error 10061); retry in 200 ms",
             "connected to 127.0.0.1:8765 after 3 failed attempts",
             "line skipped: not an event line (code, repeat count, button, "
             "remote): \"not an event\"",
             "connection to 127.0.0.1:8765 lost (error 10054); reconnect in "
             "100 ms",
             "stopped: 3 lines read, 1 skipped, 1 dropped by the filter, 1 "
             "posted; 1 connects, 0 lookups"});
  // A run of the same failure is traced once.
  EXPECT_EQ(text.find("failed (error 10061)", text.find("10061") + 1),
            std::string::npos);
  EXPECT_EQ(text.find("not a window"), std::string::npos);
  // Every line has its time, and also went to the debug output.
  for (const std::string &line : Lines(text))
    EXPECT_EQ(line.compare(0, 11, "2026-12-23 "), 0) << line;
  EXPECT_EQ(fake::DebugLines().size(), Lines(text).size());
}

// With no window given, a post that fails is not one a queue refused.
TEST_F(TraceTest, PostsWithNoWindowAreNotCountedAsRefused) {
  Section()["Trace"] = "trace.txt";
  output->window = nullptr;
  fake::FailCall(fake::Call::PostMessage, 1444);
  RunSession();
  EXPECT_NE(fake::Files()["trace.txt"].find(
                "0 posts the host's queue refused, 1 with no window given"),
            std::string::npos)
      << fake::Files()["trace.txt"];
}

TEST_F(TraceTest, WithoutTheKeyNothingIsWrittenAnywhere) {
  RunSession();
  EXPECT_TRUE(fake::Files().empty());
  EXPECT_TRUE(fake::DebugLines().empty());
  EXPECT_EQ(fake::PendingThreads("trace"), 0);
  EXPECT_EQ(fake::Network().threadsStarted, 1); // the worker alone
}

TEST_F(TraceTest, WarnsWhenTheHostsWindowIsNotAWindow) {
  Section()["Trace"] = "trace.txt";
  struct Row {
    PlatWindow window;
    bool warned;
  } rows[] = {{nullptr, true},
              {reinterpret_cast<PlatWindow>(0x5678), true},
              {reinterpret_cast<PlatWindow>(0x1234), false}};
  fake::MarkNotAWindow(reinterpret_cast<PlatWindow>(0x5678));
  for (const Row &row : rows) {
    fake::Files().clear();
    output->window = row.window;
    RcClient *client = CreateClient();
    Start(client);
    StopClient(client);
    DestroyClient(client);
    EXPECT_EQ(fake::Files()["trace.txt"].find(
                  "warning: the window given to RcGetInfo is not a window") !=
                  std::string::npos,
              row.warned);
  }
}

TEST_F(TraceTest, AFloodOfBadLinesIsTracedOnlyAFewTimes) {
  Section()["Trace"] = "trace.txt";
  RcClient *client = CreateClient();
  std::string junk;
  for (int i = 0; i < 500; ++i) junk += "junk\n";
  junk += std::string(5000, 'x') + "\n"; // longer than the buffer
  fake::ScriptAttempts({{true, {{junk}}, fake::End::Close}}, StopFromHost,
                       client);
  Start(client);
  fake::RunThread();
  StopClient(client);
  DestroyClient(client);
  const std::string &text = fake::Files()["trace.txt"];
  size_t skips = 0;
  for (const std::string &line : Lines(text))
    skips += line.find("line skipped") != std::string::npos;
  EXPECT_EQ(skips, kTracedSkipsPerConnection);
  EXPECT_NE(text.find("stopped: 501 lines read, 501 skipped"),
            std::string::npos);
}

// The writer cannot keep up (here it never runs before the close): lines
// past the queue's size are dropped, counted, and said.
TEST_F(TraceTest, AFullQueueDropsAndSaysSo) {
  Trace *trace = OpenTrace(u"t.txt");
  ASSERT_NE(trace, nullptr);
  for (uint32_t i = 0; i < kTraceSlots + 10; ++i) TraceLine(trace, "line %u", i);
  CloseTrace(trace, 0);
  const std::vector<std::string> lines = Lines(fake::Files()["t.txt"]);
  ASSERT_EQ(lines.size(), kTraceSlots + 1);
  EXPECT_NE(lines.back().find("(10 trace lines dropped"), std::string::npos);
}

TEST_F(TraceTest, LongLinesAreCutAndTheFileIsRotated) {
  fake::Files()["t.txt"] = std::string(kTraceFileLimit, '.');
  Trace *trace = OpenTrace(u"t.txt");
  ASSERT_NE(trace, nullptr);
  TraceLine(trace, "%s", std::string(1000, 'y').c_str());
  CloseTrace(trace, 0);
  // The full file moved aside with the new line at its end.
  EXPECT_EQ(fake::Files().count("t.txt"), 0u);
  const std::string &old = fake::Files()["t.txt.old"];
  const std::string last = old.substr(kTraceFileLimit);
  EXPECT_EQ(last.size(), kTraceLineSize - 1);
  EXPECT_EQ(last.back(), '\n');
}

// The lines still reach the debug output, and one more line there says
// which file could not be written and why, once for the whole run.
TEST_F(TraceTest, AFileThatCannotBeWrittenHarmsNothingAndIsSaidOnce) {
  const struct {
    uint32_t error;
    const char *why;
  } rows[] = {{5, " cannot be written (error 5: no right to write it)"},
              {3, " cannot be written (error 3: its folder does not exist)"},
              {87, " cannot be written (error 87)"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.error);
    fake::Reset();
    FreshOutput();
    Section()["Trace"] = "C:\\gone\\trace.txt";
    fake::FailCall(Call::FileAppend, row.error);
    RunSession();
    EXPECT_TRUE(fake::Files().empty());
    EXPECT_EQ(fake::PostedNames(), std::vector<std::string>{"PLAY"});
    size_t told = 0, traced = 0;
    for (const std::string &line : fake::DebugLines()) {
      traced += line.find("started:") != std::string::npos;
      if (line.find("trace file") == std::string::npos) continue;
      ++told;
      EXPECT_EQ(line, std::string("QuorvelClient: the trace file "
                                  "C:\\gone\\trace.txt") +
                          row.why + "; its lines go to the debug output only\n");
    }
    EXPECT_EQ(traced, 1u);
    EXPECT_EQ(told, 1u);
  }
}

// A path the ANSI code page may not spell is kept whole from the settings
// to the file and to its rotation.
TEST_F(TraceTest, AWidePathIsWrittenAndRotatedAsItIs) {
  const std::string path = "C:\\\u65e5\u672c\\\u0442\u0440\u0430\u0441\u0441\u0430.txt";
  Section()["Trace"] = path;
  fake::Files()[path] = std::string(kTraceFileLimit, '.');
  RunSession();
  const std::string &old = fake::Files()[path + ".old"];
  ASSERT_GT(old.size(), kTraceFileLimit);
  EXPECT_NE(old.find("started:", kTraceFileLimit), std::string::npos);
}

TEST(TracePath, EmptyOrTooLongMeansNoTrace) {
  fake::Reset();
  EXPECT_EQ(OpenTrace(u""), nullptr);
  EXPECT_EQ(OpenTrace(std::u16string(kTracePathSize, u'p').c_str()), nullptr);
  EXPECT_EQ(fake::Network().threadsStarted, 0);
}

} // namespace

// Windows that are not the host's: a window of another process, and
// HWND_BROADCAST. Refused when RcGetInfo hands one over, at start, and at
// every post (a handle the host's window had may have been given to a
// window of another process since): nothing is posted to it, and the
// trace says so once.
#include "client_fixture.h"

namespace {

using fake::Call;

const PlatWindow kBroadcast = reinterpret_cast<PlatWindow>(0xFFFF);
const PlatWindow kOtherProcess = reinterpret_cast<PlatWindow>(0x5151);
const PlatWindow kHosts = reinterpret_cast<PlatWindow>(0x4321);

size_t Count(const std::string &text, const std::string &what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1))
    ++count;
  return count;
}

bool PostedTo(PlatWindow window) {
  for (const fake::Post &post : fake::Posts())
    if (post.window == window) return true;
  return false;
}

void StopAtFirstWait(void *) { gModule.currentClient->runState = Stopped; }

TEST_F(ClientTest, AWindowNotTheHostsIsRefusedFromRcGetInfoOn) {
  const struct {
    const char *what;
    PlatWindow window;
  } rows[] = {{"HWND_BROADCAST", kBroadcast},
              {"a window of another process", kOtherProcess}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    fake::Reset();
    Section()["Trace"] = "trace.txt";
    fake::MarkForeignWindow(kOtherProcess);
    RcModuleInfo info = {};
    info.cbSize = RC_MODULE_INFO_SIZE;
    info.hwndNotify = row.window;
    info.settingsPath = reinterpret_cast<const RcWideChar *>(u"host.ini");
    ASSERT_EQ(RcGetInfo(&info), 1); // accepted, as any window is
    fake::ScriptAttempts(
        {{true, {{"1 0 KEY_A TV\n1 0 KEY_B TV\n"}}, fake::End::Close}});
    fake::AtCall(Call::SignalWait, 1, StopAtFirstWait, nullptr);
    ASSERT_EQ(RcStart(), 1);
    fake::RunThread();
    RcStop();
    // The lines were read and judged; their posts went to no window.
    EXPECT_EQ(fake::PostedNames(),
              (std::vector<std::string>{"KEY_A", "KEY_B"}));
    EXPECT_FALSE(PostedTo(row.window));
    EXPECT_EQ(Count(fake::Files()["trace.txt"], "not the host's"), 1u)
        << fake::Files()["trace.txt"];
    // A window of the host's handed over afterwards is taken again.
    info.hwndNotify = kHosts;
    ASSERT_EQ(RcGetInfo(&info), 1);
    EXPECT_EQ(gModule.output.window.load(), kHosts);
  }
  gModule.output.window = nullptr;
}

// The host's window goes and its handle value is given to a window of
// another process: the post after that is refused, and the worker counts
// the host as gone, as for any window that is no longer the host's.
TEST_F(ClientTest, AHandleReusedByAnotherProcessIsRefusedAtThePost) {
  Section()["Trace"] = "trace.txt";
  output->window = kHosts;
  RcClient *client = CreateClient();
  fake::ScriptAttempts({{true,
                         {{"1 0 KEY_A TV\n"}, {"1 0 KEY_B TV\n", 100},
                          {"1 0 KEY_C TV\n", 100}},
                         fake::End::Close}},
                       StopFromHost, client);
  fake::AtCall(Call::PostMessage, 1,
               [](void *) { fake::MarkForeignWindow(kHosts); }, nullptr);
  Start(client);
  fake::RunThread();
  StopClient(client);
  EXPECT_EQ(fake::PostedNames(), (std::vector<std::string>{"KEY_A"}));
  EXPECT_EQ(client->counters.notTheHosts, 2u);
  const std::string &trace = fake::Files()["trace.txt"];
  EXPECT_EQ(Count(trace, "not the host's"), 1u) << trace;
  EXPECT_NE(trace.find("2 to a window of another process"), std::string::npos)
      << trace;
  DestroyClient(client);
}

} // namespace

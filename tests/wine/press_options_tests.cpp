// Every press option on, through the loaded module's exports: the count
// rule, the remote list, a no-repeat button and delays of a button's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RcModule.h"
#include "event_format.h"
#include "host_files.h"
#include "host_window.h"
#include "module_loader.h"
#include "test_server.h"

namespace {

// Generous: this catches a hang, not a slow machine.
const DWORD kArrivalMs = 10000;

TEST(PressOptions, AllOptionsOnThroughTheExports) {
  const std::string dir = TestDirectory("press");
  const std::string ini = dir + "\\host.ini";
  TestServer server;
  ASSERT_NE(server.Start(), 0);
  HostWindow host;
  ConfigureModule(host, ini, "127.0.0.1", server.Port());
  // The global delays stay 1000 and 200 ms; the lines below come in one
  // burst, so only the options can let a same-button line through.
  WriteFileText(ini, ReadFileText(ini) +
                         "NewPressFromCount=1\r\n"
                         "Remotes=TV,Hifi\r\n"
                         "NoRepeat=KEY_POWER\r\n"
                         "Delay1.KEY_POWER=0\r\n"
                         "Delay1.KEY_VOLUMEUP=0\r\n"
                         "Delay2.KEY_VOLUMEUP=0\r\n");
  ASSERT_EQ(Module().start(), 1);
  ASSERT_TRUE(server.WaitClients(1, kArrivalMs));
  struct Line {
    const char *button;
    uint32_t repeat;
    const char *remote;
  } lines[] = {
      {"KEY_DOWN", 0, "TV"},      {"KEY_DOWN", 1, "TV"},   // too soon
      {"KEY_DOWN", 0, "TV"},                               // a new press
      {"KEY_UP", 0, "Neighbour"},                          // other remote
      {"KEY_POWER", 0, "Hifi"},   {"KEY_POWER", 1, "Hifi"}, // no repeat
      {"KEY_VOLUMEUP", 0, "TV"},  {"KEY_VOLUMEUP", 1, "TV"},
      {"KEY_VOLUMEUP", 2, "TV"},  {"KEY_END", 0, "Hifi"},
  };
  std::string burst;
  for (const Line &l : lines) burst += FormatEventLine(l.button, l.repeat, l.remote);
  server.Send(burst);
  const std::vector<std::string> expected = {
      "KEY_DOWN",     "KEY_DOWN",     "KEY_POWER", "KEY_VOLUMEUP",
      "KEY_VOLUMEUP", "KEY_VOLUMEUP", "KEY_END"};
  host.WaitForButtons(expected.size(), kArrivalMs);
  host.Pump(100); // nothing more may follow
  std::vector<std::string> names;
  for (const Received &r : host.Buttons()) names.push_back(r.name);
  EXPECT_EQ(names, expected);
  Module().stop();
}

} // namespace

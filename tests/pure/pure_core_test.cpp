// The machine and the press room with no platform at all: a connection made
// by hand, a line received, and what the machine answers with (its
// actions, the post it decided, what it said for the trace); a post that
// failed told back; the settings read from a section parsed in memory.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "connection/connection_machine.h"
#include "presses/button_output.h"
#include "settings/settings_store.h"

namespace {

// A client record and an output as the worker has them, over memory of the
// test's own.
struct World {
  RcClient *client;
  ButtonOutput output;
  NameStore names;
  char namesText[kNameStoreBytes];
  ConnectionMachine machine;
  World() : output(), names() {
    client = static_cast<RcClient *>(calloc(1, sizeof(RcClient)));
    new (client) RcClient;
    client->runState.store(Running);
    NameStoreOver(names, namesText);
    output.names = &names;
  }
  ~World() {
    client->~RcClient();
    free(client);
  }
};

std::unique_ptr<Actions> Feed(World &w, const MachineInput &in, uint32_t now) {
  std::unique_ptr<Actions> out(new Actions());
  ResetActions(*out, true);
  MachineFeed(w.machine, in, now, *out);
  return out;
}

MachineInput In(InputKind kind, uint32_t attempt = 0, int32_t count = 0) {
  MachineInput in = {};
  in.kind = kind;
  in.attempt = attempt;
  in.count = count;
  in.ok = true;
  return in;
}

TEST(PureCore, AConnectionAndALineAreAnsweredWithActionsAPostAndWords) {
  std::unique_ptr<World> w(new World());
  // The settings from a section parsed in memory, as the file would give.
  static SettingsSection section;
  const char text[] = "Host=10.0.0.7\0Delay1=600\0";
  memcpy(section.text, text, sizeof text);
  section.length = sizeof text - 1;
  ParseSettingsSection(&section);
  LoadSettings(&w->client->settings, SettingsSource{section, nullptr, nullptr});
  ASSERT_TRUE(ChooseServer(&w->client->settings));
  EXPECT_EQ(w->client->settings.delay1, 600);
  MachineInit(w->machine, w->client, &w->output, w->client->settings.server);

  EXPECT_EQ(Feed(*w, In(kInStart), 0)->list[0].kind, kActStartLibrary);
  std::unique_ptr<Actions> out = Feed(*w, In(kInLibrary), 0);
  ASSERT_EQ(out->count, 1u);
  EXPECT_EQ(out->list[0].kind, kActOpen);
  const uint32_t generation = out->list[0].generation;
  MachineInput connected = In(kInConnected);
  connected.generation = generation;
  connected.buffer = w->client->receiveBuffers[0];
  out = Feed(*w, connected, 5);
  ASSERT_EQ(out->count, 1u);
  EXPECT_EQ(out->list[0].kind, kActReceive);
  ASSERT_EQ(out->press.said.count, 1u);
  EXPECT_STREQ(out->press.said.text[0], "connected to 10.0.0.7:8765");
  EXPECT_EQ(out->press.said.at[0], 5u);

  // A line arrives in the connection's buffer.
  const char line[] = "0000000000000001 00 KEY_OK TV\n";
  int32_t capacity = 0;
  memcpy(ReaderSpace(w->machine.reader, &capacity), line, sizeof line - 1);
  MachineInput bytes = In(kInBytes, 0, static_cast<int32_t>(sizeof line - 1));
  bytes.generation = generation;
  out = Feed(*w, bytes, 10);
  ASSERT_EQ(out->press.postCount, 1u);
  EXPECT_STREQ(out->press.posts[0].kept, "KEY_OK");
  ASSERT_EQ(out->count, 1u);
  EXPECT_EQ(out->list[0].kind, kActReceive);
  EXPECT_EQ(w->client->counters.posted, 1u);

  // The host's queue refused it: counted so, and the host is still there.
  MachineInput failed = In(kInPostFailed);
  failed.post = out->press.posts[0];
  failed.failure = kPostQueueRefused;
  out = Feed(*w, failed, 11);
  EXPECT_EQ(out->count, 0u);
  EXPECT_EQ(w->client->counters.posted, 0u);
  EXPECT_EQ(w->client->counters.postsFailed, 1u);
}

} // namespace

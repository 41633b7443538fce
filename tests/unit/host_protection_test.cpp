// What protects the host from a hostile server: names stored once and
// never changed, and the bound on the post rate.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "RcModule.h"
#include "connection/name_pages.h"
#include "presses/name_store.h"
#include "presses/post_budget.h"
#include "fake_platform.h"
#include "interface/module_record.h"

namespace {

const char *Keep(NameStore &store, const std::string &name,
                 NameUse use = kServerName) {
  return KeepName(store, name.data(), static_cast<uint32_t>(name.size()), use);
}

// A store as a load's first start leaves it: its index, and its block.
std::unique_ptr<NameStore> NewStore() {
  std::unique_ptr<NameStore> store(new NameStore());
  EXPECT_TRUE(OpenNameStore(*store));
  return store;
}

TEST(NameStore, EachNameIsStoredOnceAndNeverChanges) {
  std::unique_ptr<NameStore> store = NewStore();
  const char *play = Keep(*store, "KEY_PLAY");
  ASSERT_NE(play, nullptr);
  EXPECT_STREQ(play, "KEY_PLAY");
  // Names that share a prefix, or differ only in case, are their own.
  const char *playLong = Keep(*store, "KEY_PLAYPAUSE");
  const char *playLower = Keep(*store, "key_play");
  EXPECT_NE(playLong, play);
  EXPECT_NE(playLower, play);
  // The same name again is the same copy, and storing many others leaves
  // every earlier copy as it was.
  EXPECT_EQ(Keep(*store, "KEY_PLAY"), play);
  std::vector<std::pair<const char *, std::string>> kept;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "BTN" + std::to_string(i);
    kept.push_back({Keep(*store, name), name});
  }
  for (const auto &k : kept) ASSERT_STREQ(k.first, k.second.c_str());
  EXPECT_STREQ(play, "KEY_PLAY");
  EXPECT_STREQ(playLong, "KEY_PLAYPAUSE");
  EXPECT_EQ(store->count, 1003u);
}

// A store that is full refuses new names, and only new ones. A server's
// names stop short of the reserve kept for the names the hold keys make.
TEST(NameStore, AFullStoreRefusesNewNamesOnly) {
  const uint32_t kLongName = 4000; // stored in 2 + 4000 + 1 bytes
  struct Row {
    const char *what;
    NameUse use;
    uint32_t nameLength;
    uint32_t fits; // names of that length that fit
  } rows[] = {
      // Short names: the count runs out first.
      {"a server's, by count", kServerName, 4,
       kNameStoreNames - kNameStoreReservedNames},
      {"generated, by count", kGeneratedName, 4, kNameStoreNames},
      // Long names: the bytes run out first.
      {"a server's, by bytes", kServerName, kLongName,
       (kNameStoreBytes - kNameStoreReservedBytes) / (kLongName + 3)},
      {"generated, by bytes", kGeneratedName, kLongName,
       kNameStoreBytes / (kLongName + 3)},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<NameStore> store = NewStore();
    std::vector<std::string> names;
    for (uint32_t i = 0; i <= row.fits; ++i) {
      std::string name = std::to_string(i);
      name.resize(row.nameLength, '_');
      names.push_back(name);
    }
    for (uint32_t i = 0; i < row.fits; ++i)
      ASSERT_NE(Keep(*store, names[i], row.use), nullptr) << i;
    EXPECT_EQ(Keep(*store, names[row.fits], row.use), nullptr);
    EXPECT_STREQ(Keep(*store, names[0]), names[0].c_str());
    EXPECT_LE(store->used, kNameStoreBytes);
  }
}

// The block is committed a page at a time as names come, so a load that
// posts a few names takes a page; the bound is the block, 64 KiB. When a
// page cannot be had, the name is refused (never a copy elsewhere), and a
// later name that fits the pages committed already is still kept.
TEST(NameStore, CommitsPagesAsNamesComeAndRefusesWithoutMemory) {
  fake::Reset();
  const uint64_t before = fake::CommittedBytes();
  std::unique_ptr<NameStore> store = NewStore();
  EXPECT_EQ(fake::CommittedBytes(), before) << "reserving commits nothing";
  ASSERT_NE(Keep(*store, "KEY_PLAY"), nullptr);
  EXPECT_EQ(fake::CommittedBytes() - before, kNameStorePageBytes);
  // Names to the end of the bound: never more than the block.
  for (uint32_t i = 0; Keep(*store, std::string(1000, 'a' + i % 26) +
                                        std::to_string(i),
                            kGeneratedName) != nullptr;
       ++i) {
  }
  EXPECT_EQ(store->lastRefusal.load(), kRefusedFull);
  EXPECT_LE(fake::CommittedBytes() - before, kNameStoreBytes);

  std::unique_ptr<NameStore> other = NewStore();
  fake::FailCall(fake::Call::MemoryCommit, 8 /* ERROR_NOT_ENOUGH_MEMORY */);
  EXPECT_EQ(Keep(*other, "KEY_STOP"), nullptr);
  EXPECT_EQ(other->lastRefusal.load(), kRefusedNoMemory);
  EXPECT_EQ(other->count, 0u);
  fake::Reset();
  ASSERT_NE(Keep(*other, "KEY_STOP"), nullptr);
  fake::FailCall(fake::Call::MemoryCommit, 8);
  EXPECT_STREQ(Keep(*other, "KEY_PAUSE"), "KEY_PAUSE") << "fits its page";

  // No block at all (the reserve failed at start): nothing is kept.
  fake::Reset();
  fake::FailCall(fake::Call::MemoryReserve, 8);
  NameStore none = {};
  EXPECT_FALSE(OpenNameStore(none));
  EXPECT_EQ(Keep(none, "KEY_PLAY"), nullptr);
  EXPECT_EQ(none.lastRefusal.load(), kRefusedNoMemory);
  fake::Reset();
}

// A thread that holds the writer word (a worker ended by force while it
// stored a name) makes the others refuse, never wait.
TEST(NameStore, AHeldWriterWordRefusesRatherThanWaits) {
  fake::Reset();
  std::unique_ptr<NameStore> store = NewStore();
  ASSERT_NE(Keep(*store, "KEY_PLAY"), nullptr);
  store->writer.store(1);
  EXPECT_EQ(Keep(*store, "KEY_PLAY"), nullptr);
  EXPECT_EQ(store->lastRefusal.load(), kRefusedBusy);
  store->writer.store(0);
  EXPECT_STREQ(Keep(*store, "KEY_PLAY"), "KEY_PLAY");
}

TEST(PostBudget, AllowsABurstThenTheRate) {
  PostBudget budget = {};
  uint32_t now = 50000;
  int passed = 0;
  // A flood at one post per millisecond for 2 s: the burst, then one post
  // each 10 ms.
  for (int ms = 0; ms < 2000; ++ms) passed += TakePost(budget, now + ms);
  EXPECT_NEAR(passed, static_cast<int>(kPostBurst + 2 * kPostsPerSecond), 2);
  // After a quiet second the whole burst is back.
  now += 3000;
  passed = 0;
  for (uint32_t i = 0; i < kPostBurst + 10; ++i) passed += TakePost(budget, now);
  EXPECT_EQ(passed, static_cast<int>(kPostBurst));
}

TEST(PostBudget, AHumanPaceIsNeverLimited) {
  // A held button's repeats every 20 ms (faster than any remote) across a
  // tick-count wrap.
  PostBudget budget = {};
  uint32_t now = 0xFFFFFFFFu - 5000;
  for (int i = 0; i < 1000; ++i, now += 20) ASSERT_TRUE(TakePost(budget, now)) << i;
}

// One start of the module's client through the exports: a connection that
// brings lines, then the stop as the worker next waits.
void RunOneConnection(const char *lines) {
  fake::ScriptAttempts({{true, {{lines}}, fake::End::Close}});
  fake::AtCall(fake::Call::SignalWait, 1,
               [](void *) { gModule.currentClient->runState = Stopped; },
               nullptr);
  ASSERT_EQ(RcStart(), 1);
  fake::RunThread();
  RcStop();
}

// The stored names belong to the module, not to a client: a name posted
// before a stop and a start is posted again from the same copy.
TEST(NameStore, LivesAcrossStopAndStart) {
  fake::Reset();
  const char *posted[2] = {};
  for (const char *&name : posted) {
    RunOneConnection("1 0 KEY_KEEP TV\n");
    ASSERT_FALSE(fake::Posts().empty());
    name = reinterpret_cast<const char *>(fake::Posts().back().lParam);
    fake::SetTime(fake::Posts().back().time + 20000); // a fresh press
  }
  EXPECT_EQ(posted[0], posted[1]);
  EXPECT_STREQ(posted[1], "KEY_KEEP");
}

// The stored names outlive the module: a load after an unload (a fresh
// module record) builds its own store and posts its names from it, and
// every name posted before the unload still reads the same.
TEST(NameStore, OutlivesTheModule) {
  fake::Reset();
  std::vector<const char *> posted;
  for (int load = 0; load < 2; ++load) {
    // As a newly loaded module's record: all zero.
    memset(static_cast<void *>(&gModule), 0, sizeof gModule);
    memcpy(gModule.settingsFile, u"host.ini", sizeof u"host.ini");
    RunOneConnection(load == 0 ? "1 0 KEY_KEEP TV\n"
                               : "1 0 KEY_NEW TV\n1 0 KEY_KEEP TV\n");
    for (const fake::Post &post : fake::Posts())
      posted.push_back(reinterpret_cast<const char *>(post.lParam));
  }
  ASSERT_EQ(posted.size(), 4u); // the first load's post is in the list twice
  EXPECT_NE(posted[0], posted[3]) << "the second load has a store of its own";
  EXPECT_STREQ(posted[0], "KEY_KEEP");
  EXPECT_STREQ(posted[2], "KEY_NEW");
  EXPECT_STREQ(posted[3], "KEY_KEEP");
  memset(static_cast<void *>(&gModule), 0, sizeof gModule);
}

} // namespace

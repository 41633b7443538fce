// The line reader driven by scripted receives. The delays are 0 so that the
// filter passes every accepted line and the posts show what was read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_output.h"
#include "read_chunks.h"

namespace {

using Names = std::vector<std::string>;

class LineReaderTest : public ::testing::Test {
protected:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    DestroyClient(client);
    delete output;
  }

  // A new client and an empty script, for tests that read several times.
  void Fresh() {
    DestroyClient(client);
    delete output;
    fake::Reset();
    output = new TestOutput(); // as in a newly loaded module
    client = CreateClient();
    client->settings.delay1 = 0;
    client->settings.delay2 = 0;
  }

  // Reads the chunks to their end and returns the names posted.
  Names Read(const std::vector<fake::Chunk> &chunks) {
    ReadChunks(client, output, chunks);
    return fake::PostedNames();
  }

  RcClient *client = nullptr;
  TestOutput *output = nullptr;
};

TEST_F(LineReaderTest, CutsLinesWhereverTheChunksEnd) {
  const std::string stream = "1 0 PLAY TV\n2 0 STOP TV\r\n3 1 UP remote x\n";
  // Every cut of the stream into two receives, and one byte at a time.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    Fresh();
    EXPECT_EQ(Read({{stream.substr(0, cut)}, {stream.substr(cut)}}),
              (Names{"PLAY", "STOP", "UP"}))
        << "cut at " << cut;
  }
  Fresh();
  std::vector<fake::Chunk> bytes;
  for (char c : stream) bytes.push_back({std::string(1, c)});
  EXPECT_EQ(Read(bytes), (Names{"PLAY", "STOP", "UP"}));
}

TEST_F(LineReaderTest, TakesEveryLineOfOneReceiveInOrder) {
  std::string many;
  Names expected;
  for (int i = 0; i < 100; ++i) {
    many += "0 0 B" + std::to_string(i) + " TV\n";
    expected.push_back("B" + std::to_string(i));
  }
  EXPECT_EQ(Read({{many}}), expected);
  // One receive for the data and one for the close, not one per line.
  EXPECT_LE(fake::ReceiveCalls(), 3);
}

TEST_F(LineReaderTest, SkipsBadLinesAndKeepsReading) {
  EXPECT_EQ(Read({{"1 0 THREE\n"
                   "1 0 TRAILING \n"
                   "garbage here\n"
                   "\n"
                   "\x01\x02\xff\xfe\n"
                   "1 0 AFTER TV\n"
                   "ab 0 Hex TV\n"
                   "AB 0 HEX TV\n"}}),
            (Names{"AFTER", "Hex", "HEX"}));
}

TEST_F(LineReaderTest, DropsAnOverLongLineUpToItsLineFeed) {
  std::string fits = "0 0 FIT ";
  fits += std::string(4095 - fits.size(), 'x') + "\n";
  ASSERT_EQ(fits.size(), 4096u); // 4095 bytes and the line feed
  const std::string tooLong = "0 0 LONG " + std::string(5000, 'y') + "\n";
  const std::string exactlyFull = "0 0 FULL " + std::string(4096 - 9, 'z') + "\n";
  for (size_t chunk : {size_t(1000), size_t(4096), size_t(9999)}) {
    Fresh();
    const std::string stream =
        fits + tooLong + "1 0 NEXT TV\n" + exactlyFull + "1 0 LAST TV\n";
    std::vector<fake::Chunk> chunks;
    for (size_t at = 0; at < stream.size(); at += chunk)
      chunks.push_back({stream.substr(at, chunk)});
    EXPECT_EQ(Read(chunks), (Names{"FIT", "NEXT", "LAST"}))
        << "chunks of " << chunk;
  }
}

TEST_F(LineReaderTest, HeldButtonIsFilteredAcrossChunks) {
  client->settings.delay1 = 1000;
  client->settings.delay2 = 200;
  std::vector<fake::Chunk> chunks;
  for (int i = 0; i < 18; ++i) chunks.push_back({"0 0 PLAY TV\n", 110});
  Read(chunks);
  std::vector<uint32_t> times;
  for (const fake::Post &post : fake::Posts()) times.push_back(post.time);
  EXPECT_EQ(times, (std::vector<uint32_t>{110, 1210, 1430, 1650, 1870}));
}

} // namespace

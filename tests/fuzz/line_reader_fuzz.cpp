// libFuzzer target for the line reader.
//
// The first input byte picks how the rest is cut into receives; the rest is
// the byte stream from the server. Two checks beyond "no crash, no UB":
//  - every line of the stream is parsed exactly as sscanf parses it with the
//    format the protocol is defined by;
//  - with both delays 0 the filter passes every accepted line, so every
//    line that sscanf accepts (ending in a line feed and fitting the
//    4096-byte buffer) is accounted for: posted, or held back by the post
//    rate or the name storage's bounds; the names posted are those lines'
//    names, in order.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "presses/event_line.h"
#include "fake_platform.h"
#include "test_output.h"
#include "read_chunks.h"

namespace {

const size_t kMaxLine = 4095;

// The oracle: the format the protocol is defined by, through the C library.
bool OracleParse(const std::string &line, std::string *button,
                 std::string *remote) {
  static char name[4096], rest[4096];
  uint64_t code;
  unsigned repeat;
  const int fields = sscanf(line.c_str(), "%" SCNx64 " %x %4095s %4095[^\n]",
                            &code, &repeat, name, rest);
  if (fields != 4) return false;
  *button = name;
  *remote = rest;
  return true;
}

void Check(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const size_t chunkSize = data[0] == 0 ? 4096 * 3 : data[0];
  const std::string stream(reinterpret_cast<const char *>(data + 1), size - 1);

  std::vector<std::string> expected;
  size_t start = 0;
  for (size_t feed; (feed = stream.find('\n', start)) != std::string::npos;
       start = feed + 1) {
    const std::string line = stream.substr(start, feed - start);
    // The reader never parses a line longer than its buffer holds.
    if (line.size() > kMaxLine) continue;
    std::string button, remote;
    const bool oracle = OracleParse(line, &button, &remote);
    EventLine parsed;
    const bool ours = ParseEventLine(line.data(), line.size(), &parsed);
    Check(oracle == ours, "acceptance differs from sscanf");
    if (ours) {
      Check(button == std::string(parsed.button, parsed.buttonLength),
            "button differs from sscanf");
      Check(remote == std::string(parsed.remote, parsed.remoteLength),
            "remote differs from sscanf");
    }
    if (oracle) expected.push_back(button);
  }

  fake::Reset();
  static char nameText[kNameStoreBytes];
  TestOutput *output = new TestOutput(nameText); // a newly loaded module's
  std::vector<fake::Chunk> chunks;
  for (size_t at = 0; at < stream.size(); at += chunkSize)
    chunks.push_back({stream.substr(at, chunkSize)});
  RcClient *client = CreateClient();
  client->settings.delay1 = 0;
  client->settings.delay2 = 0;
  ReadChunks(client, output, chunks);
  const ClientCounters &c = client->counters;
  Check(c.linesRead - c.linesSkipped == expected.size(), "accepted lines");
  Check(c.filtered == 0 && c.postsFailed == 0, "nothing filtered or refused");
  Check(c.posted + c.overRate + c.namesNotKept == expected.size(),
        "every accepted line accounted for");
  const std::vector<std::string> posted = fake::PostedNames();
  Check(posted.size() == c.posted, "posts counted");
  size_t at = 0;
  for (const std::string &name : posted) {
    while (at < expected.size() && expected[at] != name) ++at;
    Check(at < expected.size(), "posted names differ or are out of order");
    ++at;
  }
  DestroyClient(client);
  delete output;
  return 0;
}

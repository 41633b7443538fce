// The status record's writes read back: a name's and a remote's bytes of
// every length, the presses they begin (past the ones kept too), a row
// that points into its press and one that keeps its own words, a press's
// times, and a post amended after its row.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/status_record.h"
#include "presses/repeat_filter.h"

namespace {

// No release gap ends a press in these lines unless a case says so.
const uint32_t kLongGapMs = 100000;

struct Written {
  std::string button;
  std::string remote = "TV";
  uint32_t repeatCount = 0;
  uint32_t at = 0;
  bool newPress = false;
  bool inPress = true;
  FilterVerdict verdict = kPassOtherButton;
  StatusPost post = kStatusPosted;
};

uint32_t Add(StatusRecord &record, const Written &w) {
  const StatusLine line = {w.button.data(),
                           static_cast<uint32_t>(w.button.size()),
                           w.remote.data(),
                           static_cast<uint32_t>(w.remote.size()),
                           w.repeatCount,
                           w.verdict,
                           w.post,
                           w.post == kStatusPosted,
                           w.newPress,
                           w.inPress,
                           kLongGapMs,
                           kLongGapMs};
  return StatusAddLine(record, line, w.at);
}

std::unique_ptr<StatusRecord> NewRecord() {
  return std::unique_ptr<StatusRecord>(new StatusRecord());
}

StatusSnapshot Read(const StatusRecord &record) {
  StatusSnapshot s = {};
  EXPECT_TRUE(StatusRead(record, &s));
  return s;
}

std::string Kept(const char *bytes, uint32_t length, uint32_t capacity) {
  return std::string(bytes, length < capacity ? length : capacity);
}

// Bytes that differ from one place to the next, so that a byte put in the
// wrong place of its word shows.
std::string Text(uint32_t length, char first) {
  std::string text;
  for (uint32_t i = 0; i < length; ++i)
    text += static_cast<char>(first + i % 23);
  return text;
}

} // namespace

// Every length of a name and a remote, in a press and in none: the bytes
// kept are the text's first ones, in order, with the whole length beside.
TEST(StatusRecordWrites, NamesAndRemotesOfEveryLengthReadBackAsSent) {
  for (uint32_t length = 1; length <= kStatusNameBytes + 5; ++length) {
    for (bool inPress : {true, false}) {
      auto record = NewRecord();
      Written w;
      w.button = Text(length, 'A');
      w.remote = Text(length % (kStatusRemoteBytes + 3), 'a');
      w.inPress = inPress;
      w.verdict = inPress ? kPassOtherButton : kDropOtherRemote;
      Add(*record, w);
      const StatusSnapshot s = Read(*record);
      ASSERT_EQ(s.rowCount, 1u);
      const StatusRow &row = s.rows[0];
      const std::string what = "length " + std::to_string(length) +
                               (inPress ? " in a press" : " in none");
      EXPECT_EQ(row.nameLength, length) << what;
      EXPECT_EQ(Kept(row.name, row.nameLength, kStatusNameBytes),
                w.button.substr(0, kStatusNameBytes)) << what;
      EXPECT_EQ(Kept(row.remote, row.remoteLength, kStatusRemoteBytes),
                w.remote.substr(0, kStatusRemoteBytes)) << what;
      EXPECT_EQ(s.pressCount, inPress ? 1u : 0u) << what;
      if (!inPress) {
        EXPECT_EQ(Kept(s.otherRemote, s.otherRemoteLength, kStatusRemoteBytes),
                  w.remote.substr(0, kStatusRemoteBytes)) << what;
        continue;
      }
      const StatusPress &p = s.presses[0];
      EXPECT_EQ(Kept(p.name, p.nameLength, kStatusNameBytes),
                w.button.substr(0, kStatusNameBytes)) << what;
    }
  }
}

// A line of another button begins a press, however little it differs: a
// last byte, a length; the same name goes on with the press.
TEST(StatusRecordWrites, AnotherButtonByItsLastByteOrItsLengthBeginsAPress) {
  const std::string longName = Text(kStatusNameBytes, 'A');
  struct Case {
    const char *what;
    std::string first, second;
    uint32_t presses;
  } cases[] = {
      {"the same name", "KEY_F1", "KEY_F1", 1},
      {"one byte apart, in the last word", "KEY_F1", "KEY_F2", 2},
      {"one byte apart, in a whole word", "KEY_VOLUMEUP", "KEY_VOLXMEUP", 2},
      {"three bytes, the third apart", "KEY", "KEZ", 2},
      {"a name and its prefix", "KEY_OK", "KEY_O", 2},
      {"alike in every byte kept, not in length", longName, longName + "X", 2},
  };
  for (const Case &c : cases) {
    auto record = NewRecord();
    Written w;
    w.button = c.first;
    w.at = 1000;
    Add(*record, w);
    w.button = c.second;
    w.at = 1100;
    w.repeatCount = 1;
    Add(*record, w);
    const StatusSnapshot s = Read(*record);
    ASSERT_EQ(s.pressCount, c.presses) << c.what;
    EXPECT_EQ(s.presses[0].lines, 3u - c.presses) << c.what;
    if (c.presses == 2)
      EXPECT_EQ(s.presses[1].end, static_cast<uint32_t>(kEndOtherButton))
          << c.what;
    EXPECT_EQ(s.rows[0].nameLength, c.second.size()) << c.what;
    EXPECT_EQ(s.rows[1].nameLength, c.first.size()) << c.what;
  }
}

// More presses than the record keeps, each of one name of a few in turn
// and of a line or two: once the oldest slots are taken again, a line of
// the newest press's button goes on with that press (not with the one its
// slot held before), each press kept has its own name and lines, and the
// connection's end ends the newest.
TEST(StatusRecordWrites, PressesPastTheOnesKeptGoOnInTheirOwnSlots) {
  const char *const names[] = {"KEY_F1", "KEY_F2", "KEY_VOLUMEUP"};
  const uint32_t kNames = sizeof names / sizeof names[0];
  const uint32_t kPresses = 2 * kStatusPresses + 3;
  auto record = NewRecord();
  uint32_t at = 1000;
  for (uint32_t press = 0; press < kPresses; ++press) {
    Written w;
    w.button = names[press % kNames];
    // Every other press has a repeat, so that a press's lines tell it.
    for (uint32_t line = 0; line < 1 + press % 2; ++line) {
      w.repeatCount = line;
      w.at = at += 10;
      Add(*record, w);
    }
  }
  StatusEndPress(*record, kEndConnection);
  const StatusSnapshot s = Read(*record);
  ASSERT_EQ(s.pressesBegun, kPresses);
  ASSERT_EQ(s.pressCount, kStatusPresses);
  for (uint32_t i = 0; i < kStatusPresses; ++i) {
    const uint32_t press = kPresses - 1 - i;
    const StatusPress &p = s.presses[i];
    const std::string what = "press " + std::to_string(press);
    EXPECT_EQ(std::string(p.name, p.nameLength), names[press % kNames]) << what;
    EXPECT_EQ(p.lines, 1 + press % 2) << what;
    EXPECT_EQ(p.end, static_cast<uint32_t>(i == 0 ? kEndConnection
                                                  : kEndOtherButton))
        << what;
  }
}

// A press's lines past those it keeps, and a line whose count its word
// cannot hold, are rows of their own words: each row says its own time,
// count and verdict, and the press its first and last line's times.
TEST(StatusRecordWrites, RowsPastThePressesLinesAndLargeCountsKeepTheirOwn) {
  const uint32_t kLargeCount = 0x12345;
  for (uint32_t lines : {kStatusPressLines - 1, kStatusPressLines,
                         kStatusPressLines + 1, kStatusPressLines + 20}) {
    auto record = NewRecord();
    std::vector<Written> sent;
    for (uint32_t i = 0; i < lines; ++i) {
      Written w;
      w.button = "KEY_OK";
      w.at = 1000 + i * 110;
      w.repeatCount = i == lines - 3 ? kLargeCount : i;
      w.verdict = i % 2 == 0 ? kPassDelayOver : kDropTooSoonAfterRepeat;
      w.post = i % 2 == 0 ? kStatusPosted : kStatusOverRate;
      Add(*record, w);
      sent.push_back(w);
    }
    const StatusSnapshot s = Read(*record);
    const std::string what = std::to_string(lines) + " lines";
    ASSERT_EQ(s.pressCount, 1u) << what;
    const StatusPress &p = s.presses[0];
    EXPECT_EQ(p.lines, lines) << what;
    EXPECT_EQ(p.firstAt, sent.front().at) << what;
    EXPECT_EQ(p.lastAt, sent.back().at) << what;
    EXPECT_EQ(p.posts, (lines + 1) / 2) << what;
    ASSERT_EQ(s.rowCount, kStatusRows) << what;
    for (uint32_t i = 0; i < kStatusRows; ++i) {
      const Written &w = sent[lines - 1 - i];
      const StatusRow &row = s.rows[i];
      EXPECT_EQ(row.at, w.at) << what << ", row " << i;
      EXPECT_EQ(row.repeatCount, w.repeatCount) << what << ", row " << i;
      EXPECT_EQ(row.verdict, static_cast<uint32_t>(w.verdict)) << what;
      EXPECT_EQ(row.post, static_cast<uint32_t>(w.post)) << what;
      EXPECT_EQ(row.postedAs, nullptr) << what;
      EXPECT_EQ(std::string(row.name, row.nameLength), "KEY_OK") << what;
    }
  }
}

// A post the worker could not make, after its row was written: the row
// says so, and so does its press's line; a generated name's row, and no
// row once newer rows have taken its place.
TEST(StatusRecordWrites, APostRefusedLaterIsSaidByItsRowAndItsPressLine) {
  auto record = NewRecord();
  Written w;
  w.button = "KEY_OK";
  w.at = 1000;
  const uint32_t first = Add(*record, w);
  w.at = 1500;
  w.repeatCount = 1;
  const uint32_t second = Add(*record, w);
  static const char kLong[] = "KEY_OK_LONG";
  const uint32_t made =
      StatusAddGenerated(*record, "KEY_OK", 6, kLong, kStatusGenerated, 1600);
  StatusAmendPost(*record, second, kStatusRefused);
  StatusAmendPost(*record, made, kStatusNoWindow);
  StatusSnapshot s = Read(*record);
  ASSERT_EQ(s.rowCount, 3u);
  EXPECT_EQ(s.rows[0].post, static_cast<uint32_t>(kStatusNoWindow));
  EXPECT_EQ(s.rows[0].postedAs, kLong);
  EXPECT_EQ(s.rows[0].repeatCount, kStatusNoCount);
  EXPECT_EQ(s.rows[1].post, static_cast<uint32_t>(kStatusRefused));
  EXPECT_EQ(s.rows[1].verdict, static_cast<uint32_t>(kPassOtherButton));
  EXPECT_EQ(s.rows[1].repeatCount, 1u);
  EXPECT_EQ(s.rows[2].post, static_cast<uint32_t>(kStatusPosted));
  const StatusPress &p = s.presses[0];
  EXPECT_EQ(StatusLinePost(p.lineWord[1]), static_cast<uint32_t>(kStatusRefused));
  EXPECT_EQ(StatusLineCount(p.lineWord[1]), 1u);
  EXPECT_EQ(StatusLinePost(p.lineWord[0]), static_cast<uint32_t>(kStatusPosted));
  EXPECT_EQ(p.made, 1u);
  // The first row is gone once kStatusRows newer ones are written.
  for (uint32_t i = 0; i < kStatusRows; ++i) {
    w.at = 2000 + i;
    w.repeatCount = 2 + i;
    Add(*record, w);
  }
  const uint32_t before = Read(*record).sequence;
  StatusAmendPost(*record, first, kStatusRefused);
  s = Read(*record);
  EXPECT_EQ(s.sequence, before);
  EXPECT_EQ(StatusLinePost(s.presses[0].lineWord[0]),
            static_cast<uint32_t>(kStatusPosted));
}

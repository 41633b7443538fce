// Map: the worker's rare writes (the connection, the counts, a generated
// name); the reader's copy, tried again while writes overlap it.
#include "client/live_record.h"

namespace {

// Relaxed is enough here: for the reader, the counter checks in LiveRead supply the ordering, and
// the worker only reads back words it stored itself.
uint32_t Load(const std::atomic<uint32_t> &word) {
  return word.load(std::memory_order_relaxed);
}

template <uint32_t kWords>
void LoadBytes(const std::atomic<uint32_t> (&words)[kWords], char *out) {
  // The words go out in the memory order LiveStoreBytes packed them in, so the text comes back
  // byte for byte. No NUL is added: a name of 32 bytes or more fills out completely.
  uint32_t packed[kWords];
  for (uint32_t i = 0; i < kWords; ++i) packed[i] = Load(words[i]);
  memcpy(out, packed, sizeof packed);
}

// One copy, unchecked: the caller compares the counter around it.
void Copy(const LiveRecord &r, LiveSnapshot &s) {
  s.phase = Load(r.phase);
  s.why = Load(r.why);
  s.error = Load(r.error);
  s.address = PlatAddress{};
  s.address.family = static_cast<uint16_t>(Load(r.family));
  s.address.port = static_cast<uint16_t>(Load(r.port));
  s.address.scope = Load(r.scope);
  uint32_t words[4];
  for (uint32_t i = 0; i < 4; ++i) words[i] = Load(r.addressWords[i]);
  memcpy(s.address.bytes, words, sizeof words);
  s.since = Load(r.since);
  s.nextTryAt = Load(r.nextTryAt);
  s.startedAt = Load(r.startedAt);
  s.droppedTryAt = Load(r.droppedTryAt);
  s.everUp = Load(r.everUp) != 0;
  s.failedRounds = Load(r.failedRounds);
  s.entry = Load(r.entry);
  s.entries = Load(r.entries);
  s.failBackMs = Load(r.failBackMs);
  s.hostMissing = Load(r.hostMissing) != 0;
  s.overRate = Load(r.overRate);
  s.namesNotKept = Load(r.namesNotKept);
  s.postsFailed = Load(r.postsFailed);
  s.otherRemoteLines = Load(r.otherRemoteLines);
  s.otherRemoteLength = Load(r.otherRemoteLength);
  LoadBytes(r.otherRemote, s.otherRemote);
  s.pressesBegun = Load(r.pressesBegun);
  s.pressCount = s.pressesBegun < kLivePresses ? s.pressesBegun : kLivePresses;
  for (uint32_t i = 0; i < s.pressCount; ++i) {
    const LiveRecord::Press &p =
        r.presses[(s.pressesBegun - 1 - i) % kLivePresses];
    LivePress &out = s.presses[i];
    out.firstAt = Load(p.firstAt);
    out.lastAt = Load(p.lastAt);
    out.lines = Load(p.lines);
    out.posts = Load(p.posts);
    out.end = Load(p.end);
    out.nameLength = Load(p.nameLength);
    out.remoteLength = Load(p.remoteLength);
    LoadBytes(p.name, out.name);
    LoadBytes(p.remote, out.remote);
    // Only the lines written: a long hold's are read, a tap's one.
    const uint32_t kept = LiveKeptLines(out);
    for (uint32_t k = 0; k < kept; ++k) {
      out.lineAt[k] = Load(p.lineAt[k]);
      out.lineWord[k] = Load(p.lineWord[k]);
    }
    out.made = Load(p.made);
    for (uint32_t k = 0; k < kLivePressPosts; ++k) {
      out.madeAt[k] = Load(p.madeAt[k]);
      out.madePost[k] = Load(p.madePost[k]);
      out.madeName[k] = p.madeName[k].load(std::memory_order_relaxed);
    }
  }
  // The rows after the presses: a line of a press has its press's button
  // and remote (the last rows' presses are among the last presses kept).
  s.rowsWritten = Load(r.rowsWritten);
  s.rowCount = s.rowsWritten < kLiveRows ? s.rowsWritten : kLiveRows;
  for (uint32_t i = 0; i < s.rowCount; ++i) {
    const LiveRecord::Row &row = r.rows[(s.rowsWritten - 1 - i) % kLiveRows];
    LiveRow &out = s.rows[i];
    out.at = Load(row.at);
    out.repeatCount = Load(row.repeatCount);
    out.verdict = Load(row.verdict);
    out.post = Load(row.post);
    out.postedAs = row.postedAs.load(std::memory_order_relaxed);
    const uint32_t press = Load(row.press);
    if (press == 0) {
      out.nameLength = Load(row.nameLength);
      out.remoteLength = Load(row.remoteLength);
      LoadBytes(row.name, out.name);
      LoadBytes(row.remote, out.remote);
      continue;
    }
    const uint32_t back = s.pressesBegun - press;
    if (back >= s.pressCount) {
      out.nameLength = out.remoteLength = 0;
      continue;
    }
    const LivePress &p = s.presses[back];
    out.nameLength = p.nameLength;
    out.remoteLength = p.remoteLength;
    memcpy(out.name, p.name, sizeof out.name);
    memcpy(out.remote, p.remote, sizeof out.remote);
  }
}

// A new press for the line, the one before ended by why.
void BeginPress(LiveRecord &r, const LiveLine &line, LivePressEnd why,
                uint32_t now) {
  LiveRecord::Writer &w = r.writer;
  const uint32_t begun = Load(r.pressesBegun);
  if (w.open && begun != 0)
    LiveStore(r.presses[(begun - 1) % kLivePresses].end, why);
  LiveRecord::Press &p = r.presses[begun % kLivePresses];
  LiveStore(p.firstAt, now);
  LiveStore(p.end, kEndOpen);
  LiveStore(p.made, 0);
  LiveStore(p.nameLength, line.buttonLength);
  LiveStore(p.remoteLength, line.remoteLength);
  LiveStoreText(p.name, line.button, line.buttonLength);
  LiveStoreText(p.remote, line.remote, line.remoteLength);
  LiveStore(r.pressesBegun, begun + 1);
  w.open = true;
  w.lines = 0;
  w.posts = 0;
  w.nameLength = line.buttonLength;
  memset(w.name, 0, sizeof w.name);
  memcpy(w.name, line.button,
         line.buttonLength < kLiveNameBytes ? line.buttonLength
                                            : kLiveNameBytes);
}

// Why the line begins a press (kEndOpen: it continues the one under way).
LivePressEnd Begins(const LiveRecord::Writer &w, const LiveLine &line,
                    uint32_t now) {
  if (!w.open) return kEndConnection; // nothing under way: any reason does
  // A line after the gap finds the press already ended by it, whatever
  // its button: the module let go of it then (its release was posted).
  if (now - w.lastAt >= (w.lines > 1 ? line.gapMs : line.gapFirstMs))
    return kEndGap;
  const uint32_t kept =
      line.buttonLength < kLiveNameBytes ? line.buttonLength : kLiveNameBytes;
  if (line.buttonLength != w.nameLength || memcmp(line.button, w.name, kept) != 0)
    return kEndOtherButton;
  if (line.newPress) return kEndNewPress;
  return kEndOpen;
}

// The next row, over the oldest, within the writer's LiveBegin and
// LiveEnd: a line's and a generated post's rows are written alike.
// A row of press (a press's number, not 0) stores none of the bytes: the
// press has them, and a line costs the worker a few stores fewer.
void WriteRow(LiveRecord &r, uint32_t now, uint32_t press, const char *name,
              uint32_t nameLength, const char *remote, uint32_t remoteLength,
              uint32_t repeatCount, uint32_t verdict, LivePost post,
              const char *postedAs) {
  const uint32_t written = Load(r.rowsWritten);
  LiveRecord::Row &row = r.rows[written % kLiveRows];
  LiveStore(row.at, now);
  LiveStore(row.repeatCount, repeatCount);
  LiveStore(row.verdict, verdict);
  LiveStore(row.post, post);
  LiveStore(row.press, press);
  if (press == 0) {
    LiveStore(row.nameLength, nameLength);
    LiveStore(row.remoteLength, remoteLength);
    LiveStoreBytes(row.name, name, nameLength);
    LiveStoreBytes(row.remote, remote, remoteLength);
  }
  row.postedAs.store(postedAs, std::memory_order_relaxed);
  LiveStore(r.rowsWritten, written + 1);
}

} // namespace

void LiveSetState(LiveRecord &r, LivePhase phase, LiveWhy why, uint32_t error,
                  const PlatAddress *address, uint32_t since,
                  uint32_t nextTryAt) {
  LiveBegin(r);
  LiveStore(r.phase, phase);
  LiveStore(r.why, why);
  LiveStore(r.error, error);
  if (address != nullptr) {
    LiveStore(r.family, address->family);
    LiveStore(r.port, address->port);
    LiveStore(r.scope, address->scope);
    uint32_t words[4];
    memcpy(words, address->bytes, sizeof words);
    for (uint32_t i = 0; i < 4; ++i) LiveStore(r.addressWords[i], words[i]);
  }
  LiveStore(r.since, since);
  LiveStore(r.nextTryAt, nextTryAt);
  if (phase == kLiveConnected) {
    LiveStore(r.everUp, 1);
    LiveStore(r.failedRounds, 0);
  } else if (phase == kLiveWaiting && (why == kWhyClosed || why == kWhyLost)) {
    LiveStore(r.droppedTryAt, nextTryAt);
  } else if (phase == kLiveWaiting) {
    LiveStore(r.failedRounds, Load(r.failedRounds) + 1);
  }
  LiveEnd(r);
}

void LiveSetStarted(LiveRecord &r, uint32_t now) {
  LiveBegin(r);
  LiveStore(r.startedAt, now);
  LiveEnd(r);
}

uint32_t LiveAddLine(LiveRecord &r, const LiveLine &line, uint32_t now) {
  const uint32_t row = Load(r.rowsWritten);
  LiveBegin(r);
  if (!line.inPress) {
    WriteRow(r, now, 0, line.button, line.buttonLength, line.remote,
             line.remoteLength, line.repeatCount, line.verdict, line.post,
             nullptr);
    LiveStore(r.otherRemoteLines, Load(r.otherRemoteLines) + 1);
    LiveStore(r.otherRemoteLength, line.remoteLength);
    LiveStoreBytes(r.otherRemote, line.remote, line.remoteLength);
    LiveEnd(r);
    return row;
  }
  LiveRecord::Writer &w = r.writer;
  const LivePressEnd why = Begins(w, line, now);
  if (why != kEndOpen) BeginPress(r, line, why, now);
  const uint32_t press = Load(r.pressesBegun);
  WriteRow(r, now, press, line.button, line.buttonLength, line.remote,
           line.remoteLength, line.repeatCount, line.verdict, line.post,
           nullptr);
  LiveRecord::Press &p = r.presses[(press - 1) % kLivePresses];
  if (w.lines < kLivePressLines) {
    LiveStore(p.lineAt[w.lines], now);
    LiveStore(p.lineWord[w.lines],
              LiveLineWord(line.verdict, line.post, line.repeatCount));
  }
  ++w.lines;
  w.lastAt = now;
  LiveStore(p.lines, w.lines);
  LiveStore(p.lastAt, now);
  if (line.posted) LiveStore(p.posts, ++w.posts);
  else if (w.lines == 1) LiveStore(p.posts, 0);
  LiveEnd(r);
  return row;
}

void LiveEndPress(LiveRecord &r, LivePressEnd why) {
  LiveRecord::Writer &w = r.writer;
  if (!w.open) return;
  LiveBegin(r);
  const uint32_t begun = Load(r.pressesBegun);
  if (begun != 0) LiveStore(r.presses[(begun - 1) % kLivePresses].end, why);
  w.open = false;
  LiveEnd(r);
}

void LiveAmendPost(LiveRecord &r, uint32_t row, LivePost post) {
  if (row == kLiveNoRow || Load(r.rowsWritten) - row > kLiveRows) return;
  LiveBegin(r);
  LiveStore(r.rows[row % kLiveRows].post, post);
  LiveEnd(r);
}

void LiveSetPlace(LiveRecord &r, uint32_t entry, uint32_t entries,
                  uint32_t failBackMs) {
  LiveBegin(r);
  LiveStore(r.entry, entry);
  LiveStore(r.entries, entries);
  LiveStore(r.failBackMs, failBackMs);
  LiveEnd(r);
}

void LiveSetHostMissing(LiveRecord &r, bool missing) {
  LiveBegin(r);
  LiveStore(r.hostMissing, missing ? 1 : 0);
  LiveEnd(r);
}

void LiveSetNotPosted(LiveRecord &r, uint32_t overRate, uint32_t namesNotKept,
                      uint32_t postsFailed) {
  LiveBegin(r);
  // These are totals that replace the old ones, not amounts to add.
  LiveStore(r.overRate, overRate);
  LiveStore(r.namesNotKept, namesNotKept);
  LiveStore(r.postsFailed, postsFailed);
  LiveEnd(r);
}

uint32_t LiveAddGenerated(LiveRecord &r, const char *button,
                          uint32_t buttonLength, const char *kept,
                          LivePost post, uint32_t now) {
  const uint32_t row = Load(r.rowsWritten);
  LiveBegin(r);
  WriteRow(r, now, 0, button, buttonLength, "", 0, kLiveNoCount, 0, post,
           kept);
  // A name a press made belongs to the press under way (the hold rules
  // post it before a line of another press is counted).
  LiveRecord::Writer &w = r.writer;
  const uint32_t begun = Load(r.pressesBegun);
  if (w.open && begun != 0) {
    LiveRecord::Press &p = r.presses[(begun - 1) % kLivePresses];
    const uint32_t made = Load(p.made);
    if (made < kLivePressPosts) {
      LiveStore(p.madeAt[made], now);
      LiveStore(p.madePost[made], post);
      p.madeName[made].store(kept, std::memory_order_relaxed);
    }
    LiveStore(p.made, made + 1);
    if (post == kLiveGenerated) LiveStore(p.posts, ++w.posts);
  }
  LiveEnd(r);
  return row;
}

bool LiveRead(const LiveRecord &record, LiveSnapshot *out) {
  for (uint32_t tries = 0; tries < kLiveReadTries; ++tries) {
    // Acquire pairs with the release in LiveEnd: an even value seen here brings with it all the
    // stores of the write that ended with it.
    const uint32_t before = record.sequence.load(std::memory_order_acquire);
    // An odd counter uses up a try at once, without waiting.
    if ((before & 1) != 0) continue; // a write is under way
    LiveSnapshot copy;
    Copy(record, copy);
    // The copy's loads are done before the counter is read again.
    std::atomic_thread_fence(std::memory_order_acquire);
    // If before was 6, a write that overlapped the copy leaves 7 or more here, and the copy is
    // dropped.
    if (record.sequence.load(std::memory_order_relaxed) != before) continue;
    copy.sequence = before;
    *out = copy;
    return true;
  }
  return false;
}

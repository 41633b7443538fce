// Map: the worker's rare writes (the connection, the counts, a generated
// name); the reader's copy, tried again while writes overlap it.
#include "client/status_record.h"

namespace {

// Inlined like the writes: the writer loads a few words back on every line.
STATUS_INLINE uint32_t Load(const std::atomic<uint32_t> &word) {
  return word.load(std::memory_order_relaxed);
}

template <uint32_t kWords>
void LoadBytes(const std::atomic<uint32_t> (&words)[kWords], char *out) {
  uint32_t packed[kWords];
  for (uint32_t i = 0; i < kWords; ++i) packed[i] = Load(words[i]);
  memcpy(out, packed, sizeof packed);
}

// One copy, unchecked: the caller compares the counter around it.
void Copy(const StatusRecord &r, StatusSnapshot &s) {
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
  s.pressCount = s.pressesBegun < kStatusPresses ? s.pressesBegun : kStatusPresses;
  for (uint32_t i = 0; i < s.pressCount; ++i) {
    const StatusRecord::Press &p =
        r.presses[(s.pressesBegun - 1 - i) % kStatusPresses];
    StatusPress &out = s.presses[i];
    out.lines = Load(p.lines);
    out.posts = Load(p.posts);
    out.end = Load(p.end);
    out.nameLength = Load(p.nameLength);
    out.remoteLength = Load(p.remoteLength);
    LoadBytes(p.name, out.name);
    LoadBytes(p.remote, out.remote);
    // Only the lines written: a long hold's are read, a tap's one.
    const uint32_t kept = StatusKeptLines(out);
    for (uint32_t k = 0; k < kept; ++k) {
      out.lineAt[k] = Load(p.lineAt[k]);
      out.lineWord[k] = Load(p.lineWord[k]);
    }
    out.firstAt = kept != 0 ? out.lineAt[0] : 0;
    out.lastAt = out.lines > kStatusPressLines ? Load(p.lastAt)
                 : kept != 0                   ? out.lineAt[kept - 1]
                                               : 0;
    out.made = Load(p.made);
    for (uint32_t k = 0; k < kStatusPressPosts; ++k) {
      out.madeAt[k] = Load(p.madeAt[k]);
      out.madePost[k] = Load(p.madePost[k]);
      out.madeName[k] = p.madeName[k].load(std::memory_order_relaxed);
    }
  }
  // The rows after the presses: a line of a press has its press's button
  // and remote (the last rows' presses are among the last presses kept).
  s.rowsWritten = Load(r.rowsWritten);
  s.rowCount = s.rowsWritten < kStatusRows ? s.rowsWritten : kStatusRows;
  for (uint32_t i = 0; i < s.rowCount; ++i) {
    const StatusRecord::Row &row = r.rows[(s.rowsWritten - 1 - i) % kStatusRows];
    StatusRow &out = s.rows[i];
    const uint32_t press = Load(row.press);
    const uint32_t line = Load(row.line);
    if (line == kStatusOwnLine) {
      out.at = Load(row.at);
      out.repeatCount = Load(row.repeatCount);
      out.verdict = Load(row.verdict);
      out.post = Load(row.post);
      out.postedAs = row.postedAs.load(std::memory_order_relaxed);
    } else {
      out.postedAs = nullptr;
    }
    if (press == 0) {
      out.nameLength = Load(row.nameLength);
      out.remoteLength = Load(row.remoteLength);
      LoadBytes(row.name, out.name);
      LoadBytes(row.remote, out.remote);
      continue;
    }
    const uint32_t back = s.pressesBegun - press;
    if (back >= s.pressCount) {
      // Not met while the rows are fewer than the presses kept.
      out.nameLength = out.remoteLength = 0;
      if (line != kStatusOwnLine)
        out.at = out.repeatCount = out.verdict = out.post = 0;
      continue;
    }
    const StatusPress &p = s.presses[back];
    out.nameLength = p.nameLength;
    out.remoteLength = p.remoteLength;
    memcpy(out.name, p.name, sizeof out.name);
    memcpy(out.remote, p.remote, sizeof out.remote);
    if (line == kStatusOwnLine) continue;
    const uint32_t k = line < kStatusPressLines ? line : 0;
    out.at = p.lineAt[k];
    out.repeatCount = StatusLineCount(p.lineWord[k]);
    out.verdict = StatusLineVerdict(p.lineWord[k]);
    out.post = StatusLinePost(p.lineWord[k]);
  }
}

// A new press for the line, the one before ended by why.
void BeginPress(StatusRecord &r, const StatusLine &line, StatusPressEnd why) {
  StatusRecord::Writer &w = r.writer;
  const uint32_t begun = w.begun;
  if (w.open && begun != 0) StatusStore(w.press->end, why);
  StatusRecord::Press &p = r.presses[begun % kStatusPresses];
  StatusStore(p.end, kEndOpen);
  StatusStore(p.made, 0);
  StatusStore(p.nameLength, line.buttonLength);
  StatusStore(p.remoteLength, line.remoteLength);
  StatusStoreText(p.name, line.button, line.buttonLength);
  StatusStoreText(p.remote, line.remote, line.remoteLength);
  StatusStore(r.pressesBegun, begun + 1);
  w.begun = begun + 1;
  w.press = &p;
  w.open = true;
  w.lines = 0;
  w.posts = 0;
  w.nameLength = line.buttonLength;
}

// Why the line begins a press (kEndOpen: it continues the one under way).
// Its button is compared with the open press's words, which only this
// thread writes.
StatusPressEnd Begins(const StatusRecord &r, const StatusLine &line,
                      uint32_t now) {
  const StatusRecord::Writer &w = r.writer;
  if (!w.open) return kEndConnection; // nothing under way: any reason does
  // A line after the gap finds the press already ended by it, whatever
  // its button: the module let go of it then (its release was posted).
  if (now - w.lastAt >= (w.lines > 1 ? line.gapMs : line.gapFirstMs))
    return kEndGap;
  if (line.buttonLength != w.nameLength) return kEndOtherButton;
  // The whole words loaded as such, the last one's few bytes put together.
  const StatusRecord::Press &p = *w.press;
  const uint32_t kept = StatusKeptBytes(p.name, line.buttonLength);
  const uint32_t whole = kept / kStatusWordBytes;
  for (uint32_t i = 0; i < whole; ++i) {
    uint32_t word;
    memcpy(&word, line.button + i * kStatusWordBytes, kStatusWordBytes);
    if (word != Load(p.name[i])) return kEndOtherButton;
  }
  if (kept % kStatusWordBytes != 0 &&
      StatusTextWord(line.button, kept, whole) != Load(p.name[whole]))
    return kEndOtherButton;
  if (line.newPress) return kEndNewPress;
  return kEndOpen;
}

// The next row, over the oldest, within the writer's StatusBegin and
// StatusEnd. A line kept in its press stores only its press's number and
// its place there: the press has the rest.
STATUS_INLINE void WritePressRow(StatusRecord &r, uint32_t press,
                                 uint32_t line) {
  const uint32_t written = Load(r.rowsWritten);
  StatusRecord::Row &row = r.rows[written % kStatusRows];
  StatusStore(row.press, press);
  StatusStore(row.line, line);
  StatusStore(r.rowsWritten, written + 1);
}

// A row of its own words: a line's and a generated post's rows are written
// alike. A row of press (a press's number, not 0) stores none of the
// bytes, the press has them; a row of none stores them next
// (WriteRowBytes).
STATUS_INLINE StatusRecord::Row &WriteOwnRow(StatusRecord &r, uint32_t now,
                                             uint32_t press,
                                             uint32_t repeatCount,
                                             uint32_t verdict, StatusPost post,
                                             const char *postedAs) {
  const uint32_t written = Load(r.rowsWritten);
  StatusRecord::Row &row = r.rows[written % kStatusRows];
  StatusStore(row.press, press);
  StatusStore(row.line, kStatusOwnLine);
  StatusStore(row.at, now);
  StatusStore(row.repeatCount, repeatCount);
  StatusStore(row.verdict, verdict);
  StatusStore(row.post, post);
  row.postedAs.store(postedAs, std::memory_order_relaxed);
  StatusStore(r.rowsWritten, written + 1);
  return row;
}

// A row's own bytes, for a row of no press.
void WriteRowBytes(StatusRecord::Row &row, const char *name,
                   uint32_t nameLength, const char *remote,
                   uint32_t remoteLength) {
  StatusStore(row.nameLength, nameLength);
  StatusStore(row.remoteLength, remoteLength);
  StatusStoreBytes(row.name, name, nameLength);
  StatusStoreBytes(row.remote, remote, remoteLength);
}

} // namespace

void StatusSetState(StatusRecord &r, StatusPhase phase, StatusWhy why, uint32_t error,
                  const PlatAddress *address, uint32_t since,
                  uint32_t nextTryAt) {
  StatusBegin(r);
  StatusStore(r.phase, phase);
  StatusStore(r.why, why);
  StatusStore(r.error, error);
  if (address != nullptr) {
    StatusStore(r.family, address->family);
    StatusStore(r.port, address->port);
    StatusStore(r.scope, address->scope);
    uint32_t words[4];
    memcpy(words, address->bytes, sizeof words);
    for (uint32_t i = 0; i < 4; ++i) StatusStore(r.addressWords[i], words[i]);
  }
  StatusStore(r.since, since);
  StatusStore(r.nextTryAt, nextTryAt);
  if (phase == kStatusConnected) {
    StatusStore(r.everUp, 1);
    StatusStore(r.failedRounds, 0);
  } else if (phase == kStatusWaiting && (why == kWhyClosed || why == kWhyLost)) {
    StatusStore(r.droppedTryAt, nextTryAt);
  } else if (phase == kStatusWaiting) {
    StatusStore(r.failedRounds, Load(r.failedRounds) + 1);
  }
  StatusEnd(r);
}

void StatusSetStarted(StatusRecord &r, uint32_t now) {
  StatusBegin(r);
  StatusStore(r.startedAt, now);
  StatusEnd(r);
}

uint32_t StatusAddLine(StatusRecord &r, const StatusLine &line, uint32_t now) {
  const uint32_t row = Load(r.rowsWritten);
  StatusBegin(r);
  if (!line.inPress) {
    WriteRowBytes(WriteOwnRow(r, now, 0, line.repeatCount, line.verdict,
                              line.post, nullptr),
                  line.button, line.buttonLength, line.remote,
                  line.remoteLength);
    StatusStore(r.otherRemoteLines, Load(r.otherRemoteLines) + 1);
    StatusStore(r.otherRemoteLength, line.remoteLength);
    StatusStoreBytes(r.otherRemote, line.remote, line.remoteLength);
    StatusEnd(r);
    return row;
  }
  StatusRecord::Writer &w = r.writer;
  const StatusPressEnd why = Begins(r, line, now);
  if (why != kEndOpen) BeginPress(r, line, why);
  const uint32_t press = w.begun;
  StatusRecord::Press &p = *w.press;
  const uint32_t index = w.lines;
  if (index < kStatusPressLines) {
    const uint32_t word =
        StatusLineWord(line.verdict, line.post, line.repeatCount);
    StatusStore(p.lineAt[index], now);
    StatusStore(p.lineWord[index], word);
  }
  if (index < kStatusPressLines && line.repeatCount < kStatusLineNoCount)
    WritePressRow(r, press, index);
  else
    WriteOwnRow(r, now, press, line.repeatCount, line.verdict, line.post,
                nullptr);
  ++w.lines;
  w.lastAt = now;
  StatusStore(p.lines, w.lines);
  if (w.lines > kStatusPressLines) StatusStore(p.lastAt, now);
  if (line.posted) StatusStore(p.posts, ++w.posts);
  else if (w.lines == 1) StatusStore(p.posts, 0);
  StatusEnd(r);
  return row;
}

void StatusEndPress(StatusRecord &r, StatusPressEnd why) {
  StatusRecord::Writer &w = r.writer;
  if (!w.open) return;
  StatusBegin(r);
  const uint32_t begun = Load(r.pressesBegun);
  if (begun != 0) StatusStore(r.presses[(begun - 1) % kStatusPresses].end, why);
  w.open = false;
  StatusEnd(r);
}

void StatusAmendPost(StatusRecord &r, uint32_t row, StatusPost post) {
  if (row == kStatusNoRow || Load(r.rowsWritten) - row > kStatusRows) return;
  StatusBegin(r);
  StatusRecord::Row &amended = r.rows[row % kStatusRows];
  const uint32_t line = Load(amended.line);
  if (line == kStatusOwnLine) {
    StatusStore(amended.post, post);
  } else {
    // A row of its press's line: the line's word says it, for the row and
    // for the press alike (the row is among the last, so is its press).
    std::atomic<uint32_t> &word =
        r.presses[(Load(amended.press) - 1) % kStatusPresses].lineWord[line];
    StatusStore(word, (Load(word) & ~kStatusLinePostBits) |
                          (post << kStatusLinePostShift & kStatusLinePostBits));
  }
  StatusEnd(r);
}

void StatusSetPlace(StatusRecord &r, uint32_t entry, uint32_t entries,
                  uint32_t failBackMs) {
  StatusBegin(r);
  StatusStore(r.entry, entry);
  StatusStore(r.entries, entries);
  StatusStore(r.failBackMs, failBackMs);
  StatusEnd(r);
}

void StatusSetHostMissing(StatusRecord &r, bool missing) {
  StatusBegin(r);
  StatusStore(r.hostMissing, missing ? 1 : 0);
  StatusEnd(r);
}

void StatusSetNotPosted(StatusRecord &r, uint32_t overRate, uint32_t namesNotKept,
                      uint32_t postsFailed) {
  StatusBegin(r);
  StatusStore(r.overRate, overRate);
  StatusStore(r.namesNotKept, namesNotKept);
  StatusStore(r.postsFailed, postsFailed);
  StatusEnd(r);
}

uint32_t StatusAddGenerated(StatusRecord &r, const char *button,
                          uint32_t buttonLength, const char *kept,
                          StatusPost post, uint32_t now) {
  const uint32_t row = Load(r.rowsWritten);
  StatusBegin(r);
  WriteRowBytes(WriteOwnRow(r, now, 0, kStatusNoCount, 0, post, kept), button,
                buttonLength, "", 0);
  // A name a press made belongs to the press under way (the hold rules
  // post it before a line of another press is counted).
  StatusRecord::Writer &w = r.writer;
  const uint32_t begun = Load(r.pressesBegun);
  if (w.open && begun != 0) {
    StatusRecord::Press &p = r.presses[(begun - 1) % kStatusPresses];
    const uint32_t made = Load(p.made);
    if (made < kStatusPressPosts) {
      StatusStore(p.madeAt[made], now);
      StatusStore(p.madePost[made], post);
      p.madeName[made].store(kept, std::memory_order_relaxed);
    }
    StatusStore(p.made, made + 1);
    if (post == kStatusGenerated) StatusStore(p.posts, ++w.posts);
  }
  StatusEnd(r);
  return row;
}

bool StatusRead(const StatusRecord &record, StatusSnapshot *out) {
  for (uint32_t tries = 0; tries < kStatusReadTries; ++tries) {
    const uint32_t before = record.sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0) continue; // a write is under way
    StatusSnapshot copy;
    Copy(record, copy);
    // The copy's loads are done before the counter is read again.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (record.sequence.load(std::memory_order_relaxed) != before) continue;
    copy.sequence = before;
    *out = copy;
    return true;
  }
  return false;
}

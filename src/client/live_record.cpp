// Map: the worker's rare writes (the connection, the counts, a generated
// name); the reader's copy, tried again while writes overlap it.
#include "client/live_record.h"

namespace {

uint32_t Load(const std::atomic<uint32_t> &word) {
  return word.load(std::memory_order_relaxed);
}

template <uint32_t kWords>
void LoadBytes(const std::atomic<uint32_t> (&words)[kWords], char *out) {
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
  s.hostMissing = Load(r.hostMissing) != 0;
  s.overRate = Load(r.overRate);
  s.namesNotKept = Load(r.namesNotKept);
  s.postsFailed = Load(r.postsFailed);
  s.rowsWritten = Load(r.rowsWritten);
  s.rowCount = s.rowsWritten < kLiveRows ? s.rowsWritten : kLiveRows;
  for (uint32_t i = 0; i < s.rowCount; ++i) {
    const LiveRecord::Row &row = r.rows[(s.rowsWritten - 1 - i) % kLiveRows];
    LiveRow &out = s.rows[i];
    out.at = Load(row.at);
    out.repeatCount = Load(row.repeatCount);
    out.verdict = Load(row.verdict);
    out.post = Load(row.post);
    out.nameLength = Load(row.nameLength);
    out.remoteLength = Load(row.remoteLength);
    LoadBytes(row.name, out.name);
    LoadBytes(row.remote, out.remote);
    out.postedAs = row.postedAs.load(std::memory_order_relaxed);
  }
  s.pressesBegun = Load(r.pressesBegun);
  s.pressLines = Load(r.pressLines);
  s.passedMask = Load(r.passedMask);
  for (uint32_t i = 0; i < kLivePressLines; ++i) s.lineAt[i] = Load(r.lineAt[i]);
  s.pressPosts = Load(r.pressPosts);
  for (uint32_t i = 0; i < kLivePressPosts; ++i) s.postAt[i] = Load(r.postAt[i]);
}

// The next row, over the oldest, within the writer's LiveBegin and
// LiveEnd: a line's and a generated post's rows are written alike.
void WriteRow(LiveRecord &r, uint32_t now, const char *name,
              uint32_t nameLength, const char *remote, uint32_t remoteLength,
              uint32_t repeatCount, uint32_t verdict, LivePost post,
              const char *postedAs) {
  const uint32_t written = Load(r.rowsWritten);
  LiveRecord::Row &row = r.rows[written % kLiveRows];
  LiveStore(row.at, now);
  LiveStore(row.repeatCount, repeatCount);
  LiveStore(row.verdict, verdict);
  LiveStore(row.post, post);
  LiveStore(row.nameLength, nameLength);
  LiveStore(row.remoteLength, remoteLength);
  LiveStoreBytes(row.name, name, nameLength);
  LiveStoreBytes(row.remote, remote, remoteLength);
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
  LiveEnd(r);
}

uint32_t LiveAddLine(LiveRecord &r, const char *button, uint32_t buttonLength,
                     const char *remote, uint32_t remoteLength,
                     uint32_t repeatCount, uint32_t verdict, LivePost post,
                     bool posted, bool newPress, bool inPress, uint32_t now) {
  const uint32_t row = Load(r.rowsWritten);
  LiveBegin(r);
  WriteRow(r, now, button, buttonLength, remote, remoteLength, repeatCount,
           verdict, post, nullptr);
  if (inPress) {
    uint32_t lines = Load(r.pressLines);
    uint32_t mask = Load(r.passedMask);
    if (newPress) {
      LiveStore(r.pressesBegun, Load(r.pressesBegun) + 1);
      LiveStore(r.pressPosts, 0);
      lines = 0;
      mask = 0;
    }
    if (lines < kLivePressLines) {
      LiveStore(r.lineAt[lines], now);
      if (posted) mask |= 1u << lines;
    }
    LiveStore(r.pressLines, lines + 1);
    LiveStore(r.passedMask, mask);
  }
  LiveEnd(r);
  return row;
}

void LiveAmendPost(LiveRecord &r, uint32_t row, LivePost post) {
  if (row == kLiveNoRow || Load(r.rowsWritten) - row > kLiveRows) return;
  LiveBegin(r);
  LiveStore(r.rows[row % kLiveRows].post, post);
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
  WriteRow(r, now, button, buttonLength, "", 0, kLiveNoCount, 0, post, kept);
  const uint32_t posts = Load(r.pressPosts);
  if (post == kLiveGenerated && posts < kLivePressPosts) {
    LiveStore(r.postAt[posts], now);
    LiveStore(r.pressPosts, posts + 1);
  }
  LiveEnd(r);
  return row;
}

bool LiveRead(const LiveRecord &record, LiveSnapshot *out) {
  for (uint32_t tries = 0; tries < kLiveReadTries; ++tries) {
    const uint32_t before = record.sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0) continue; // a write is under way
    LiveSnapshot copy;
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

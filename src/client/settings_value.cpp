// Map: the worker's write of the whole value, word by word between the
// counter's two steps; the reader's copy, tried again while writes overlap.
#include "client/settings_value.h"

namespace {

// The value is copied in pieces of this many words through a small buffer,
// so that neither side needs the whole value on its stack twice.
const uint32_t kPieceWords = 64;
// A copy overlapped by writes this many times in a row is given up.
const uint32_t kReadTries = 4;

uint32_t PieceLength(uint32_t at) {
  return kSettingsWords - at < kPieceWords ? kSettingsWords - at : kPieceWords;
}

} // namespace

void PublishSettings(PublishedSettings &board, const Settings &value) {
  const char *bytes = reinterpret_cast<const char *>(&value);
  const uint32_t s = board.sequence.load(std::memory_order_relaxed);
  board.sequence.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  uint32_t piece[kPieceWords];
  for (uint32_t at = 0; at < kSettingsWords; at += kPieceWords) {
    const uint32_t words = PieceLength(at);
    const size_t offset = static_cast<size_t>(at) * 4;
    const size_t length =
        offset + words * 4 <= sizeof value ? words * 4 : sizeof value - offset;
    memset(piece, 0, sizeof piece);
    memcpy(piece, bytes + offset, length);
    for (uint32_t i = 0; i < words; ++i)
      board.words[at + i].store(piece[i], std::memory_order_relaxed);
  }
  board.sequence.store(s + 2, std::memory_order_release);
}

bool ReadPublishedSettings(const PublishedSettings &board, Settings *out) {
  for (uint32_t tries = 0; tries < kReadTries; ++tries) {
    const uint32_t before = board.sequence.load(std::memory_order_acquire);
    if (before == 0) return false;
    if ((before & 1) != 0) continue;
    char *bytes = reinterpret_cast<char *>(out);
    uint32_t piece[kPieceWords];
    for (uint32_t at = 0; at < kSettingsWords; at += kPieceWords) {
      const uint32_t words = PieceLength(at);
      for (uint32_t i = 0; i < words; ++i)
        piece[i] = board.words[at + i].load(std::memory_order_relaxed);
      const size_t offset = static_cast<size_t>(at) * 4;
      const size_t length = offset + words * 4 <= sizeof *out
                                ? words * 4
                                : sizeof *out - offset;
      memcpy(bytes + offset, piece, length);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (board.sequence.load(std::memory_order_relaxed) == before)
      return true;
  }
  return false;
}

// Map: reading the section; cutting it into lines; finding a key; a value
// as text (quotes as the profile API strips them).
#include "settings/section_reader.h"

#include <string.h>

#include "settings/settings_section.h"

namespace {

// The blanks the profile API trims around names and values (Ctrl-Z among
// them, which old editors leave at a file's end).
bool IsProfileSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f' || c == '\x1a';
}

// One line of the section, from first to last (exclusive), into a record.
bool CutLine(const char *text, uint32_t first, uint32_t last,
             SectionLine *line) {
  while (first < last && IsProfileSpace(text[first])) ++first;
  while (last > first && IsProfileSpace(text[last - 1])) --last;
  if (first == last || text[first] == ';') return false;
  const char *equals =
      static_cast<const char *>(memchr(text + first, '=', last - first));
  *line = SectionLine{};
  line->key = static_cast<uint16_t>(first);
  if (equals == nullptr) {
    line->keyLength = static_cast<uint16_t>(last - first);
    return true;
  }
  uint32_t keyEnd = static_cast<uint32_t>(equals - text);
  uint32_t value = keyEnd + 1;
  while (keyEnd > first && IsProfileSpace(text[keyEnd - 1])) --keyEnd;
  while (value < last && IsProfileSpace(text[value])) ++value;
  line->keyLength = static_cast<uint16_t>(keyEnd - first);
  line->hasValue = true;
  line->value = static_cast<uint16_t>(value);
  line->valueLength = static_cast<uint16_t>(last - value);
  return true;
}

} // namespace

void ParseSettingsSection(SettingsSection *section) {
  static_assert(kSectionTextSize <= 0x10000, "offsets fit 16 bits");
  section->lineCount = 0;
  section->tooManyLines = false;
  const uint32_t length =
      section->length < kSectionTextSize ? section->length : kSectionTextSize - 1;
  section->text[length] = '\0';
  uint32_t at = 0;
  while (at < length) {
    const uint32_t end = at + static_cast<uint32_t>(strnlen(section->text + at,
                                                            length - at));
    // A cut section's last line may be cut itself: it is left out.
    if (section->cut && end + 1 >= length) break;
    SectionLine line;
    if (CutLine(section->text, at, end, &line)) {
      if (section->lineCount == kSectionLinesMax) {
        section->tooManyLines = true;
        break;
      }
      section->lines[section->lineCount++] = line;
    }
    at = end + 1;
  }
}

bool SameSectionText(const SettingsSection &a, const SettingsSection &b) {
  return a.length == b.length && a.cut == b.cut &&
         memcmp(a.text, b.text, a.length) == 0;
}

const SectionLine *FindSectionLine(const SettingsSection &section,
                                   const char *key, uint32_t keyLength) {
  for (uint32_t i = 0; i < section.lineCount; ++i) {
    const SectionLine &line = section.lines[i];
    if (line.keyLength != keyLength) continue;
    const char *name = section.text + line.key;
    if (SameWithoutCase(name, key, keyLength)) return &line;
  }
  return nullptr;
}

void SectionText(const SettingsSection &section, const char *key,
                 const char *fallback, char *out, uint32_t outSize) {
  if (outSize == 0) return;
  const SectionLine *line =
      FindSectionLine(section, key, static_cast<uint32_t>(strlen(key)));
  const char *value = fallback;
  uint32_t length = static_cast<uint32_t>(strlen(fallback));
  if (line != nullptr && line->hasValue) {
    value = section.text + line->value;
    length = line->valueLength;
  }
  // A value in matching quotes loses them, as long as the closing one fits
  // the buffer: the text reader copies what fits after the opening quote
  // and then drops the last character it copied.
  bool quoted = false;
  if (length >= 2 && (value[0] == '"' || value[0] == '\'') &&
      value[length - 1] == value[0]) {
    quoted = true;
    ++value;
    --length;
  }
  uint32_t n = length < outSize - 1 ? length : outSize - 1;
  if (n > kProfileTextMax) n = kProfileTextMax;
  memmove(out, value, n);
  if (quoted && outSize >= length && n > 0) --n;
  out[n] = '\0';
}

// The module's section of the settings file, read in one call and parsed
// here, so that a start costs one pass over the file instead of one per key,
// and the watch of the file compares what it reads with what is in force.
//
// Each lookup gives what the profile API's key reader gives for the same
// file: key names compared without case, the first of duplicate keys (a
// line without "=" counts as a key without a value, which gives the
// fallback), blanks around "=" and the value dropped, a value in matching
// quotes given without them, comment lines (";") skipped.
#pragma once

#include <stdint.h>

#include "client/fold_case.h"
#include "platform/platform.h"

// The most of the section read, in bytes with its NULs: far more than the
// keys can use within their limits, comments and other keys included.
static const uint32_t kSectionTextSize = 32768;
// The most lines of the section that are looked at.
static const uint32_t kSectionLinesMax = 1024;

struct SectionLine {
  uint16_t key;         // offset of the name in text
  uint16_t keyLength;
  uint16_t value;       // offset of the value in text
  uint16_t valueLength;
  bool hasValue;        // the line holds "="
};

struct SettingsSection {
  char text[kSectionTextSize]; // as read: "key=value" lines, each with a NUL
  uint32_t length;             // bytes of text before the last NUL
  bool cut;                    // the section did not fit text
  bool tooManyLines;           // lines past kSectionLinesMax were left out
  uint32_t lineCount;
  SectionLine lines[kSectionLinesMax];
};

// Reads the section named kSettingsSection from the file at path into
// section->text and parses it. A missing file or section is an empty one.
void ReadSettingsSection(const PlatWideChar *path, SettingsSection *section);
// Parses section->text (length bytes) into its lines.
void ParseSettingsSection(SettingsSection *section);
// True when both hold the same text: nothing in the section changed.
bool SameSectionText(const SettingsSection &a, const SettingsSection &b);

// The value of key as the profile API's text reader gives it into a buffer
// of outSize bytes: fallback when the key is missing or has no "=".
void SectionText(const SettingsSection &section, const char *key,
                 const char *fallback, char *out, uint32_t outSize);

// Calls take(key) once for each key name of the section that has a value,
// in the file's order (a key given twice, in any case, is taken once, at
// its first line); key is NUL-terminated scratch of take's own.
template <typename Take>
void ForEachSectionKey(const SettingsSection &section, Take take);

// The first line with this key name (without case), or null.
const SectionLine *FindSectionLine(const SettingsSection &section,
                                   const char *key, uint32_t keyLength);

// The longest key name passed to take by ForEachSectionKey; longer ones
// are passed cut (and so match no key of the module).
static const uint32_t kSectionKeyMax = 255;

template <typename Take>
void ForEachSectionKey(const SettingsSection &section, Take take) {
  char key[kSectionKeyMax + 1];
  for (uint32_t i = 0; i < section.lineCount; ++i) {
    const SectionLine &line = section.lines[i];
    if (!line.hasValue || line.keyLength == 0) continue;
    const char *name = section.text + line.key;
    if (FindSectionLine(section, name, line.keyLength) != &line) continue;
    const uint32_t n =
        line.keyLength < kSectionKeyMax ? line.keyLength : kSectionKeyMax;
    for (uint32_t c = 0; c < n; ++c) key[c] = name[c];
    key[n] = '\0';
    take(static_cast<const char *>(key));
  }
}

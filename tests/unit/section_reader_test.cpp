// The section as the one read gives it, parsed: each lookup must give what
// the profile API's key readers give for the same lines (the Wine test
// tests/wine/section_parse_tests.cpp holds the two side by side on files).
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "settings/section_reader.h"

namespace {

// Lines joined by NULs, as the section read gives them.
SettingsSection *Parsed(const std::string &lines, bool cut = false) {
  static SettingsSection section;
  memset(&section, 0, sizeof section);
  memcpy(section.text, lines.data(), lines.size());
  section.length = static_cast<uint32_t>(lines.size());
  section.cut = cut;
  ParseSettingsSection(&section);
  return &section;
}

std::string Text(const SettingsSection &section, const char *key,
                 uint32_t size = 200) {
  char out[4096];
  SectionText(section, key, "<none>", out, size);
  return out;
}

TEST(SectionReaderTest, LookupsGiveWhatTheKeyReaderGives) {
  struct Row {
    const char *lines; // '|' stands for the NUL after each line
    const char *key;
    const char *text;  // SectionText with the fallback "<none>"
  } rows[] = {
      {"Port=9000|", "Port", "9000"},
      {"port=9000|", "PORT", "9000"},         // names without case
      {"  Port  =  9000  |", "Port", "9000"}, // blanks around = and value
      {"Port=1|PORT=2|", "Port", "1"},        // the first of duplicates
      {"Port|Port=2|", "Port", "<none>"},     // no "=": a key, no value
      {"Port=|", "Port", ""},
      {";Port=1|Port=2|", "Port", "2"},       // a comment line
      {"Host=\"a b\"|", "Host", "a b"},       // matching quotes go
      {"Host='x'|", "Host", "x"},
      {"Host=\"x'|", "Host", "\"x'"},         // not matching: kept
      {"Host=\"|", "Host", "\""},             // one quote alone: kept
      {"Host=\"\"|", "Host", ""},
      {"Remotes=a=b|", "Remotes", "a=b"},     // the first = splits
      {"Other=1|", "Port", "<none>"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.lines);
    std::string lines = row.lines;
    for (char &c : lines)
      if (c == '|') c = '\0';
    const SettingsSection &section = *Parsed(lines);
    EXPECT_EQ(Text(section, row.key), row.text);
  }
}

TEST(SectionReaderTest, AValueIsCutToItsBufferAsTheReaderCutsIt) {
  const SettingsSection &section = *Parsed(std::string("Host=abcdef\0Q=\"abcdef\"\0", 23));
  EXPECT_EQ(Text(section, "Host", 4), "abc");
  // A quoted value loses its quotes while the closing one fits; when the
  // buffer is one short of it, one more character goes, as the profile
  // API does it.
  EXPECT_EQ(Text(section, "Q", 8), "abcdef");
  EXPECT_EQ(Text(section, "Q", 7), "abcde");
  EXPECT_EQ(Text(section, "Q", 5), "abcd"); // the cut took the quote
}

TEST(SectionReaderTest, KeysAreWalkedOnceInTheFilesOrderAndACutLineIsLeftOut) {
  std::string lines("B=1\0a=2\0A=3\0;c=4\0novalue\0C=5\0Dcut=6", 35);
  std::string seen;
  ForEachSectionKey(*Parsed(lines, true), [&](const char *key) {
    seen += key;
    seen += ",";
  });
  EXPECT_EQ(seen, "B,a,C,");
}

} // namespace

// The section read from the file in one call of the system, then parsed:
// the one read of the settings (settings_file.cpp makes their other calls).
#include "settings/section_reader.h"
#include "settings/settings_section.h"

void ReadSettingsSection(const PlatWideChar *path, SettingsSection *section) {
  section->length = PlatProfileReadSection(path, kSettingsSection,
                                           section->text, kSectionTextSize);
  section->cut = section->length == kSectionTextSize - 2;
  ParseSettingsSection(section);
}

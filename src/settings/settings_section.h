// The module's section of the host's INI file, apart from the keys that
// live in it, so that each group of keys can name it without the others.
#pragma once

inline constexpr char kSettingsSection[] = "QuorvelClient";

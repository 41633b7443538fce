// The files a host or a test hands the module: fresh temporary directories,
// whole-file reads and writes (and a count of a piece of text in them),
// and paths as the UTF-16 text a host passes.
#pragma once

#include <string>

// A fresh empty directory for one test's files, under the system temp dir.
std::string TestDirectory(const char *name);
// The whole content of a file, or "" when it does not exist; the bytes as
// they are. A path in UTF-16 can name any file; an ANSI one only those the
// code page can spell.
std::string ReadFileText(const std::string &path);
std::string ReadFileText(const std::wstring &path);
void WriteFileText(const std::string &path, const std::string &text);
void WriteFileText(const std::wstring &path, const std::string &text);
bool FileExists(const std::string &path);
// How many times piece stands in text (a trace line said once, say).
size_t CountOf(const std::string &text, const std::string &piece);
// Removes the file if it is there.
void RemoveFile(const std::string &path);
// path as the UTF-16 text a host hands over.
std::wstring Wide(const std::string &path);

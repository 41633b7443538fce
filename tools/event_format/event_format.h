// The text line an event server sends for one button event, and the line
// the event server tool logs when it has sent one. Portable: it builds for
// the native tools and tests and, with the cross compiler, for the Win32
// test programs and benchmarks, so every sender writes the same bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// The remote name used until a script or option names another.
constexpr const char *kDefaultRemote = "QuorvelRemote";

// A stable 64-bit code for a button name (64-bit FNV-1a), so the same
// button always goes out with the same code.
uint64_t ButtonCode(const std::string &button);

// "<code> <repeat> <button> <remote>\n": the code as 16 lowercase hex
// digits, the repeat count as lowercase hex with two digits at least.
std::string FormatEventLine(const std::string &button, uint32_t repeat,
                            const std::string &remote);

// True for a non-empty run of characters without white space or control
// characters: the only kind of word the line format can carry as a button
// or a remote name.
bool IsPlainWord(const std::string &word);

// "sent <button> repeat <repeat> to <clients> client(s)": what the event
// server tool logs (after its time stamp) for one event line it sent, the
// repeat count written as in the line itself.
std::string FormatSentLog(const std::string &button, uint32_t repeat,
                          size_t clients);

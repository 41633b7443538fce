// A thin side of the platform seam with real threads, for the lifecycle
// run under ThreadSanitizer: threads are std::threads, signals atomics of
// their own, the clock the machine's steady one. What the module would
// reach of the machine (the settings file, the trace file, the host's
// windows and its queue, the server and its streams, the options dialog)
// is a small world in memory, each part under a lock of its own (or in
// atomics), which the test's own threads drive as a host, a user and a
// server would. No lock is over two parts, so the orderings the sanitizer
// sees are those real threads have (see thread_platform.cpp).
//
// Unlike the scripted fake of the unit tests (tests/support), nothing here
// is scripted or stepped: every call may come from any thread at any time,
// and the interleavings are the scheduler's.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/platform.h"

namespace world {

// The server: up (connects succeed) or down (refused at once); lines sent
// to every connected stream, completing a receive that waits; every
// connection dropped (the receives end with 0, a close by the peer).
void SetServerUp(bool up);
void Send(const std::string &bytes);
void DropAll();

// The host's windows: a window is any non-null value the test has made
// alive; posts to it are counted, posts to any other fail.
void SetWindow(PlatWindow window, bool alive);
uint32_t Posts(PlatWindow window);
// Takes the messages queued so far as the host's thread does, reading each
// name; gives the bytes read.
size_t TakePosted();

// The settings file: one key of its section [QuorvelClient], written,
// taken out or read ("" when missing). A write or removal, the module's
// own too, raises every watch of the settings folder open then.
void SetKey(const std::u16string &file, const std::string &key,
            const std::string &value);
void RemoveKey(const std::u16string &file, const std::string &key);
std::string Key(const std::u16string &file, const std::string &key);

// The options dialog, worked on the thread that opens it: the fields as
// shown, ticks of its timer while it is open, new delays typed, Apply,
// more ticks, then OK. SetDialogDelays gives what the user types into the
// delay fields (the other fields keep what the dialog showed); edit, when
// given, runs on the dialog's thread just before each save (Apply, OK),
// as another program's edit of the file would come then.
void SetDialogDelays(const std::string &delay1, const std::string &delay2);
void BeforeEachSave(void (*edit)());

// The bytes written to files so far (the trace's), all in one.
std::string Files();

// Threads of the seam alive now (worker, lookups, trace writers).
int StatusThreads();
// What the system's callback does at a wake: raises the signal of the
// resume watch open now (nothing when none is).
void RaiseWake();

// For the seam's own files: the error PlatLastError gives on this thread;
// a signal lowered (a stream's, as its next operation starts).
void SetLastError(uint32_t error);
void LowerSignal(PlatSignal signal);

} // namespace world

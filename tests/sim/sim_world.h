// The simulated world the real core runs in: a clock, a name service, a
// network with an event server, and a host, all decided by one seeded
// generator, so that one seed is one exact run. The core's threads are
// played on one OS thread: the worker is a coroutine that gives the
// processor back whenever it waits (PlatWaitAny), and so are each trace's
// writer and each lookup thread (which runs in steps: its lookup call, its
// answer written, its signal, its end); the host's calls run between the
// world's steps, so nothing depends on how an OS schedules threads.
//
// The world's records are in sim_records.h and the world itself in
// sim_state.h; this header is what each part of the world offers the
// others, file by file: the log, the scheduler, the second host thread,
// the network and the server, the checks, the settings and their syntax,
// the live edits, the list of servers and its checks, the client records'
// addresses, the rules' edges, the lookup threads, the host, its process,
// and the trace and wall clock.
#pragma once

#include "sim_state.h"

namespace sim {

// The world's log and its violations (sim_checks.cpp).
void Log(World &w, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Violation(World &w, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void PrintViolation(const World &w);

// The scheduler (sim_scheduler.cpp): runs the world until limit (awake
// ms), or until done says so.
void RunUntil(World &w, uint64_t limit, bool (*done)(World &));
void StartWorker(World &w, int32_t thread);
void StartCoroutine(Coroutine &c, int32_t thread, uint64_t now,
                    size_t stackSize);
void YieldToHost(World &w);
void StartSecondHost(World &w, void (*body)(World &));
void WakeSecondHost(World &w);
void WakeLookup(World &w, int32_t thread);
bool SecondHostBusy(const World &w);
// The host's window is one of the world's live windows.
bool WindowLive(const World &w);
void MaybeCallBeside(World &w);
void SecondHostTookLock(World &w);
void WaitForModuleLock(World &w);
void WaitForSecondHost(World &w);
void WaitForWorkerHere(World &w, uint32_t timeoutMs);
// The options dialog on the second host thread (sim_second_host.cpp): its
// start, and the first thread's wait for it to close at the host's end; a
// wait on the host thread running now (the first runs the world until
// then, the second gives the processor back), for the simulated user.
void ShowDialogBeside(World &w);
void WaitForDialogBeside(World &w);
void HostThreadWait(World &w, uint64_t until);
uint64_t LongestStopBoundMs();
void BeginStop(World &w, HostCall &call);
void EndStop(World &w, HostCall &call);
void BeginStart(World &w, bool newSettings, HostCall &call);
void EndStart(World &w, HostCall &call, bool started);
// A wait on the coroutine running now: for a signal of the world's
// (kNoSignal: none) until an awake time; true when the signal came.
const uint32_t kNoSignal = ~0u;
const uint64_t kNoSaves = ~0ull;
bool WaitHere(World &w, uint32_t signal, uint64_t until);
void WakeWorker(World &w);
void MaybePreempt(World &w);
bool SignalRaised(const World &w, uint32_t signal);
void RaiseSignal(World &w, uint32_t signal);

// The network and the server (sim_network.cpp, sim_server.cpp).
void HandleEvent(World &w, const Event &event);
void TryComplete(World &w, int32_t stream);
void TellUntold(World &w);
PlatIoState EndOperation(World &w, int32_t stream, PlatIoState state,
                         int32_t received, uint32_t error);
void ServerStep(World &w, int32_t connection);
void Fault(World &w, int32_t connection);
void BeginScript(World &w, int32_t connection);
int32_t NewConnection(World &w, int32_t stream);
// The name service answers afresh for server's name; at the run's start
// (no server yet) the world's servers are made first.
void NewNames(World &w, int32_t server = 0);

// The checks (sim_checks.cpp).
bool PostAccepted(void *world, uint64_t nth, uint64_t now);
void CheckPost(World &w, const std::string &name, bool accepted);
void CheckWaitEntry(World &w, const uint32_t *signals, uint32_t count,
                    uint32_t timeoutMs, bool raisedAlready);
void NoteWake(World &w, bool stopped, bool timedOut);
void NoteAction(World &w);
void CheckStopped(World &w);
void CheckRunEnd(World &w);
void WorkerEnded(World &w);
void CheckWakeReplaced(World &w);
void CheckReading(World &w);
void CheckEditInForce(World &w, bool inForce);
void CheckKeepAlive(World &w, int32_t stream);
void CheckReached(World &w);

// The settings a user writes before a start (sim_settings.cpp), the forms
// of Host, and the server a Host and Port choose ("v4:8765").
void WriteSettings(World &w, model::Options &options);
extern const char *const kHostForms[];
extern const size_t kHostFormCount;
std::string ServerOf(const model::Options &o);
void PutKey(World &w, const std::string &key, const std::string &value);

// The settings file's own syntax (sim_settings.cpp). The world writes the
// section as users' files have it: blanks around names, "=" and values,
// values in quotes, comment and blank lines, lines without "=", a very
// long line. An entry of World::profile is a line: its name and value as
// written, or, with the value kWholeLine, a line kept whole. LineOf reads
// a line as README says the profile API reads it: false for a line that
// names no key; *hasValue false for a line without "=".
extern const std::string kWholeLine;
bool LineOf(const std::pair<std::string, std::string> &entry, std::string *key,
            std::string *value, bool *hasValue);
// The value of key as the profile API's text reader gives it: false when
// the key is absent or its first line has no "=" (the fallback applies).
bool ProfileValueOf(const World &w, const char *key, std::string *value);
// One key written as the profile API writes it (the options dialog's save).
void WriteKey(World &w, const std::string &key, const std::string &value);

// The settings edited while the module runs (sim_live.cpp): an edit by
// another program (its second step, for a save in two, is due at
// *stepAt); the worker's read of its section; the bytes held until the
// worker feeds them; a connection the worker ends.
void EditSettings(World &w, uint64_t *stepAt);
void SecondStep(World &w);
void RaiseFolderWatches(World &w);
std::string SectionText(const World &w); // as the profile API reads it
void NoteSectionRead(World &w, const std::string &text);
void FlushHeld(World &w);
void CheckServerChange(World &w);
void CheckServerReached(World &w, const PlatAddress &address);
// The change of server timed to the worker (World::timedEdit): its moment
// at a close of the server's, a wait of the worker's or a connect's, and
// its write.
void TimedEditAtClose(World &w);
void TimedEditAtWait(World &w, uint32_t timeoutMs);
void TimedEditAtConnect(World &w, uint64_t endsInMs);
void WriteTimedEdit(World &w);

// The list of servers (sim_servers.cpp): the entries a Host and Port
// choose, in order (what cannot be read left out; none left: the
// default); where an address leads; a server's lifetime; a lookup's
// answer put off while its name's lookups hang or come late; a Host
// written as users write one, for the servers of this world.
std::vector<EntryKey> EntriesOf(const model::Options &o);
int32_t PlaceOf(const std::vector<EntryKey> &entries, const EntryKey &key);
int32_t Destination(const World &w, const PlatAddress &address, Route *route,
                    EntryKey *key);
bool ServerAccepts(const World &w, int32_t server);
void ServerLife(World &w, int32_t server, uint64_t generation);
bool LookupPutOff(World &w, int32_t thread);
int32_t ServerNamed(const World &w, const char *name);
std::string AnyHost(World &w, bool *failBack);
// The list's checks (sim_list.cpp): a stream's first receive (the
// connection read, or a candidate's); the connection's end; a close of
// the worker's (or the cancel of a receive that comes first); a connect
// of a round; a stream the system would not give; a change of the list
// put in force (kept: the connection stays); and at each wait, the entry
// that should be connected and the round's order.
void ListFirstReceive(World &w, int32_t stream);
void ListMainEnded(World &w);
void ListClosed(World &w, int32_t stream);
void ListConnect(World &w, int32_t stream);
void ListNoStream(World &w);
void ListChanged(World &w, bool kept);
void CheckList(World &w);
void ResolveTake(World &w);
void SettleHeld(World &w);
// Client records at addresses of the world's own (sim_memory.cpp): every
// slot free again for a seed's run.
void FreshClientRegion();

// The rules' edges (sim_edges.cpp): the bytes the worker took fed to the
// model line by line, each line's edges counted first; the press's
// deadline at a wake, before time decides; the connection's end at one.
void FeedModel(World &w, const char *data, size_t length, uint64_t at);
void CountEndEdges(World &w, uint64_t at);
void NoteWakeDeadline(World &w);

// The lookup threads (sim_lookups.cpp): one started as a coroutine, which
// runs at once; its wait for the name service's answer; the moment between
// two of its steps, where the worker and the host may run; its answer's
// event; its end, and the check that no slot is held once no thread is.
void StartLookupThread(World &w, int32_t thread);
void AwaitLookupAnswer(World &w);
void LookupStep(World &w);
void LookupAnswers(World &w, int32_t thread);
void LookupEnded(World &w, int32_t thread);
void CheckLookupSlots(World &w);

// The host (sim_host.cpp): one seed's run from start to end.
void RunSeed(World &w, uint64_t hours1000);

// The host's process (sim_process.cpp): the model's other oracles; the
// name store's pages; a post's name kept to be read again; a FreeLibrary
// and a reload; the names read again; a gone window's handle given to a
// window of another process.
void SetProcessOracles(World &w);
bool PageGiven(void *world, uint64_t nth, bool holdNames);
void *ReserveBlock(World &w, uint32_t size);
bool CommitPages(World &w, void *at, uint32_t size);
void CheckPostedName(World &w, const char *kept, const std::string &name,
                     bool accepted);
bool Reload(World &w);
void ReadPostedNames(World &w);
void ReuseWindowHandle(World &w);
void DropReleasesNotMade(World &w);

// The trace and the wall clock (sim_trace.cpp): a Trace key now and then
// in the settings a host writes; the trace's writer thread as a coroutine,
// its one wait, its file and debug output; what the module queues, seen at
// each raise of a writer's signal; the check of a writer's lines when it
// ends; a thread wait for a writer; the local time.
void PutTraceKey(World &w);
int32_t StartTraceWriter(World &w, PlatThreadProc proc, void *parameter);
bool WriterSignalWait(World &w, uint32_t signal, uint32_t timeoutMs);
bool TraceFileAppend(World &w, const char *text, uint32_t length,
                     uint64_t *sizeAfter);
void TraceFileReplace(World &w);
void TraceDebugOutput(World &w, const char *text);
void NoteTraceRaise(World &w, uint32_t signal);
void WriterEnded(World &w, int32_t thread);
bool WaitForWriter(World &w, int32_t thread, uint32_t timeoutMs);
void LocalTime(World &w, PlatLocalTime *out);
void CheckPostOnTime(World &w);

} // namespace sim

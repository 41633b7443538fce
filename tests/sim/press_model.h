// The reference of the press rules that the simulation holds the module to:
// a second, plain reading of the rules as README states them (the time rule
// with Delay1, Delay2 and the per-button delays, NewPressFromCount, Remotes,
// NoRepeat, LongPress, Release, the post rate's bound and the name store's
// limits), written for clarity rather than speed. It includes nothing of
// src/ or tools/: where it and the module disagree, one of the two readings
// is wrong, and the simulation says so.
//
// It is fed what the module's worker is fed (the bytes of each receive as
// the worker takes them, the time, the end of a connection) and predicts
// every post the module attempts, in order, with whether the host's queue
// took it (the world's oracle decides that, for both).
#pragma once

#include <stdint.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

namespace model {

// The press settings as the simulated user wrote them. Values the module
// must ignore are left out by the writer (see the world's settings).
struct Options {
  int32_t delay1 = 1000;
  int32_t delay2 = 200;
  bool newPressFromCount = false;
  std::vector<std::string> remotes; // empty: every remote
  std::set<std::string> noRepeat;
  std::map<std::string, int32_t> delay1Of, delay2Of;
  std::map<std::string, uint32_t> longPressOf; // button -> ms
  std::set<std::string> release;
  uint32_t gapFirst = 500;
  uint32_t gap = 300;
  std::string longSuffix = "_LONG";
  std::string releaseSuffix = "_UP";
  // A live edit's keys whose values are bad: the values in force stay
  // ("Delay1", "Delay2", "Port"). At a start a bad value means the
  // default, which the writer puts in the fields above.
  std::set<std::string> bad;
  std::string host = "127.0.0.1"; // the server, for the world's checks
  uint16_t port = 8765;
  // The hold names that could not be stored when these rules were put in
  // force (the store full, or a page the system would not give): their
  // posts are never made.
  std::set<std::string> holdNamesLost;
};

// An edit of the file applies once two reads this far apart agree
// (README's number, written down again). The world times some edits by it.
const uint64_t kSettleMs = 100;

// Why the module read its settings section while it ran: the folder's
// signal (a comparison only), the options dialog's save (in force at
// once), or the read that follows a change after a while (the second of
// two that must agree).
enum class ReadCause { kFolder, kDialog, kSettle };

// One post the module must attempt.
struct Expected {
  std::string name;
  bool accepted;  // the host's queue takes it (the world's answer)
  bool timed;     // made by time (a press's end or long time), not a line
  uint64_t dueAt; // a timed post's moment; a line's post: the line's time
  bool counted;   // within the post rate's bound
  // The release button whose press this post is part of (its release is
  // owed once it is taken), and the one whose release this is; "": none.
  std::string owes, releases;
};

// Whether the host's queue takes the nth post attempt of the run at time
// now: the world answers, the model and the platform both ask.
typedef bool (*PostOracle)(void *context, uint64_t nth, uint64_t now);
// The world's other answers, which the model and the platform both ask:
// whether a post goes to the host's queue at all (not when the handle now
// names a window of another process), and whether the system gives the
// name store's nth page request of this load (one made while the hold
// names of rules put in force are kept is always given: the world refuses
// only a page asked for by a server's name).
struct WorldOracles {
  bool (*reachesHost)(void *context) = nullptr;
  bool (*pageGiven)(void *context, uint64_t nth, bool holdNames) = nullptr;
};

class PressModel {
public:
  PressModel(PostOracle oracle, void *context);
  void SetOracles(const WorldOracles &oracles) { oracles_ = oracles; }

  // The module was unloaded and loaded again: what it keeps for a load
  // (the time rule's memory, the post rate's bucket, the names stored)
  // begins anew.
  void Reload();

  // A client starts with these options, the section's text as read: the
  // names it generates are kept.
  void Start(const Options &options, const std::string &text);
  // The client's worker ends (a stop, or the host gone): a press under way
  // ends with nothing more posted.
  void Stop();
  // A connection begins; its bytes as the worker takes them, at now.
  void Connect();
  void Bytes(const char *data, size_t length, uint64_t now);
  // The worker woke at now: what time has decided by then. Returns how
  // many timed decisions were made (a press's end that posts nothing is
  // one too).
  uint32_t Advance(uint64_t now);
  // The connection ended at now.
  void ConnectionEnd(uint64_t now);
  // The worker read its section while it ran, or inside the stop that
  // ends it (a read that puts nothing in force): text, which means options
  // (bad values aside). A change is put in force as a whole, between two
  // lines, once two reads a settling time apart agree (or at once after
  // the dialog's save); a press under way keeps its hold rules and gaps
  // until it ends. True when this read put a change in force.
  bool Read(const std::string &text, const Options &options, ReadCause cause,
            uint64_t now);
  // The next moment time decides something (false: nothing pending).
  bool NextDeadline(uint64_t *at) const;
  // Whether name is a generated one (a long or a release name) of the
  // options in force, or of those a press under way (or the last) kept.
  bool IsGenerated(const std::string &name) const;
  const Options &options() const { return *options_; }
  // For the world, which times lines to the rules' edges: the button last
  // passed and when; the moment from which its next line passes by time
  // (false: a negative delay, or another button last); the moment of a
  // last repeat that would make the press under way end in the very
  // millisecond of its long-press time (false: no such press).
  bool LastPass(std::string *button, uint64_t *at) const;
  bool DelayEdge(const std::string &button, uint64_t *at) const;
  bool LongTie(uint64_t *lastRepeatAt) const;
  // The section's text whose change is in force (for the world's check
  // that an edit is put in force in time).
  const std::string &inForceText() const { return inForceText_; }

  // Told what the model made of each line, for the world's log.
  void (*note)(void *context, const std::string &line, const char *what) = nullptr;
  void *noteContext = nullptr;

  std::deque<Expected> expected;
  uint64_t attempts = 0; // posts predicted so far (the oracle's count)
  uint64_t lines = 0;    // event lines taken
  uint64_t namesRefused = 0; // passed, but the name store was full
  // Release buttons whose release reached no post (the handle another
  // process's window's), for the world's count of releases owed.
  std::vector<std::string> releasesNotMade;
  uint64_t pageRequests = 0; // the name store's page requests this load

private:
  // A press of a button with hold rules (a LongPress or a Release one):
  // its lines, by their times, under the rules in force at its first line.
  struct Press {
    bool active = false;
    std::string button;
    uint64_t firstLineAt = 0, lastLineAt = 0;
    bool repeated = false; // a line after its first came
    bool longPosted = false; // its long-press moment came while held
    bool taken = false;      // the host's queue took a post of it
    std::shared_ptr<const Options> rules;
  };
  // The pieces, one file each: the line reader and the calls
  // (press_model.cpp), the time rule (model_time.cpp), a press and its
  // end (model_press.cpp), the post rate and the name store
  // (model_post.cpp), the settings' reads (model_settings.cpp).
  void Line(const std::string &text, uint64_t now);
  void Note(const std::string &line, const char *what) {
    if (note != nullptr) note(noteContext, line, what);
  }
  // The time rule.
  int32_t DelayAfter(const std::string &button, uint64_t since) const;
  bool Waited(const std::string &button, uint64_t now) const;
  bool PassMoment(const std::string &button, uint64_t *at) const;
  bool TimeRulePasses(const std::string &button, uint32_t count,
                      bool newPress, uint64_t now);
  void SeenLast(const std::string &button, uint64_t at, bool firstRepeatNext);
  // A press.
  bool HasHoldRules(const Options &o, const std::string &button) const {
    return o.longPressOf.count(button) != 0 || o.release.count(button) != 0;
  }
  uint64_t GapEnd() const;
  bool LongMoment(uint64_t *at) const;
  void PressLine(const std::string &button, bool newPress, uint64_t now);
  void EndPress(uint64_t now, uint64_t at, bool timed);
  std::string Owes() const {
    return press_.active && press_.rules->release.count(press_.button) != 0
               ? press_.button : std::string();
  }
  // A post, through the post rate and the name store.
  bool Post(const std::string &name, uint64_t now, bool counted, bool hold,
            bool timed, uint64_t dueAt, const std::string &releases);
  bool TakeToken(uint64_t now);
  bool Store(const std::string &name, bool hold);
  // The settings.
  void PutInForce(const Options &options, const std::string &text);

  PostOracle oracle_;
  WorldOracles oracles_;
  void *oracleContext_;
  std::shared_ptr<const Options> options_ = std::make_shared<Options>();
  bool running_ = false;
  // The section's text in force, and the last read's text with the time
  // from which the reads have agreed on it.
  std::string inForceText_, agreedText_;
  uint64_t agreedSince_ = 0;
  std::shared_ptr<const Options> lastPressRules_;
  // The connection: its bytes not yet a line, a too-long line being
  // dropped, whether it has shown a count above 0, its press.
  std::string partial_;
  bool dropping_ = false;
  bool countSeen_ = false;
  Press press_;
  // Kept for a load of the module: the button seen last and when, whether
  // its next pass is a first repeat (Delay1) or a later one (Delay2); the
  // post rate's bucket in tenths of a post; the names stored.
  std::string lastButton_;
  uint64_t lastSeenAt_ = 0;
  bool firstRepeatNext_ = true;
  uint32_t tenths_ = 0;
  uint64_t bucketAt_ = 0;
  bool bucketStarted_ = false;
  std::unordered_set<std::string> stored_;
  uint32_t storedBytes_ = 0;
  uint32_t committedBytes_ = 0;
};

} // namespace model

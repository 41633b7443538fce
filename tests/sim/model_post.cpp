// A post, as the Security part states it: the post rate's bucket, then the
// name store, then the host's window.
#include "press_model.h"

#include "model_rules.h"

namespace model {

// "The module posts at most 100 buttons a second, with a burst of 100 (a
// token bucket); what exceeds it is dropped and counted." The bucket is
// full at a load and gains a tenth of a post each millisecond.
bool PressModel::TakeToken(uint64_t now) {
  if (!bucketStarted_) {
    bucketStarted_ = true;
    bucketAt_ = now;
  }
  if (now > bucketAt_) {
    const uint64_t gained = now - bucketAt_;
    tenths_ = gained >= kBucketTenths - tenths_
                  ? kBucketTenths : tenths_ + static_cast<uint32_t>(gained);
    bucketAt_ = now;
  }
  if (tenths_ < kTenthsPerPost) return false;
  tenths_ -= kTenthsPerPost;
  return true;
}

// "A name takes its length plus 3 bytes"; "a server's new name is stored
// only while it leaves 128 names and 12 KiB free, a hold key's name while
// it fits at all"; "a new name that ends past the pages committed asks the
// system for the pages up to its end; when the system has none to give,
// that name is not stored (nor posted), and the next new name asks again."
bool PressModel::Store(const std::string &name, bool hold) {
  const uint32_t names = hold ? kStoreNames : kStoreNames - kHoldNames;
  const uint32_t bytes = hold ? kStoreBytes : kStoreBytes - kHoldBytes;
  const uint64_t end = uint64_t(storedBytes_) + name.size() + kNameOverheadBytes;
  if (stored_.size() + 1 > names || end > bytes) return false;
  if (end > committedBytes_) {
    if (oracles_.pageGiven != nullptr &&
        !oracles_.pageGiven(oracleContext_, pageRequests++, hold))
      return false;
    committedBytes_ = static_cast<uint32_t>((end + kPageBytes - 1) / kPageBytes * kPageBytes);
  }
  stored_.insert(name);
  storedBytes_ = static_cast<uint32_t>(end);
  return true;
}

// A post of name at now (dueAt: the moment that made it): counted ones
// (the button names lines bring) go through the bucket first; a server's
// name is stored when first posted, a hold name was stored when its rules
// were put in force ("A hold key's name that cannot be stored when its
// rules are put in force is not posted while those rules hold"). A post
// to a handle that now names another process's window is not made. True
// when the host's queue took it.
bool PressModel::Post(const std::string &name, uint64_t now, bool counted,
                      bool hold, bool timed, uint64_t dueAt,
                      const std::string &releases) {
  if (counted && !TakeToken(now)) {
    Note(name, "dropped: over the post rate");
    return false;
  }
  bool kept = true;
  if (hold) {
    const Options &rules = press_.active ? *press_.rules : *options_;
    kept = rules.holdNamesLost.count(name) == 0;
  } else if (stored_.count(name) == 0 && !Store(name, false)) {
    ++namesRefused;
    kept = false;
  }
  if (!kept || (oracles_.reachesHost != nullptr && !oracles_.reachesHost(oracleContext_))) {
    if (!releases.empty()) releasesNotMade.push_back(releases);
    return false;
  }
  Expected e;
  e.name = name;
  e.accepted = oracle_(oracleContext_, attempts++, now);
  e.timed = timed;
  e.dueAt = dueAt;
  e.counted = counted;
  if (releases.empty()) e.owes = Owes();
  e.releases = releases;
  expected.push_back(e);
  return e.accepted;
}

} // namespace model

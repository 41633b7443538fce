// The settings while a client runs, as Settings' paragraph "A change takes
// effect while the module runs" states it, and the hold names a change
// stores.
#include "press_model.h"

#include "model_rules.h"

namespace model {

// "The hold keys' names are stored when a client starts and when a change
// of them is put in force": each LongPress button's own name and its long
// name, each Release button's own name and its release name. A name not stored then is lost to
// those rules.
void PressModel::PutInForce(const Options &options, const std::string &text) {
  std::shared_ptr<Options> o = std::make_shared<Options>(options);
  // "A bad value in a change keeps the value in force (at a start it
  // means the default)."
  if (o->bad.count("Delay1") != 0) o->delay1 = options_->delay1;
  if (o->bad.count("Delay2") != 0) o->delay2 = options_->delay2;
  if (o->bad.count("Port") != 0) o->port = options_->port;
  o->bad.clear();
  o->holdNamesLost.clear();
  auto keep = [&](const std::string &name) {
    if (stored_.count(name) == 0 && !Store(name, true)) o->holdNamesLost.insert(name);
  };
  for (const auto &long_ : o->longPressOf) {
    keep(long_.first);
    keep(long_.first + o->longSuffix);
  }
  for (const std::string &button : o->release) {
    keep(button);
    keep(button + o->releaseSuffix);
  }
  options_ = o;
  inForceText_ = text;
}

// "A change is put in force as a whole, between two lines": at the read
// that follows the watch's news of the file (which comes once the file has
// been quiet for 100 ms), at once after the dialog's save, and otherwise
// once a read agrees with the reads since one 100 ms or more before it.
// "A stop puts nothing in force."
bool PressModel::Read(const std::string &text, const Options &options,
                      ReadCause cause, uint64_t now) {
  if (text != agreedText_) {
    agreedText_ = text;
    agreedSince_ = now;
  }
  if (!running_ || text == inForceText_) return false;
  if (cause == ReadCause::kSettle && now - agreedSince_ < kSettleMs) return false;
  PutInForce(options, text);
  return true;
}

} // namespace model

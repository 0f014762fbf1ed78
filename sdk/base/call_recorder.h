#pragma once
// The memory of the recording stand-ins that the core talks to before the real parts
// behind them exist (payment flow, message channel, floating ball, outside services):
// each call's name and arguments, in order, and an optional observer that sees every
// call as it happens (tests use it to check what state the SDK was in at that moment).
// The shipped app talks to these stand-ins for as long as it runs, so only the most
// recent kCapacity calls are kept: the oldest goes when a new one comes past that.
// Main thread.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"

namespace sdk {

struct RecordedCall {
  std::string name;
  platform::Json arguments = platform::Json::array();
};

class CallRecorder {
 public:
  using Observer = std::function<void(const RecordedCall& call)>;
  // More than any test makes of one stand-in; a bound on what a long session keeps.
  static constexpr std::size_t kCapacity = 256;

  void record(std::string name, platform::Json arguments = platform::Json::array()) {
    if (calls_.size() >= kCapacity) {
      calls_.pop_front();
      ++dropped_;
    }
    calls_.push_back(RecordedCall{std::move(name), std::move(arguments)});
    if (observer_) observer_(calls_.back());
  }
  // The kept calls, oldest first.
  const std::deque<RecordedCall>& calls() const { return calls_; }
  // How many calls were let go to keep within kCapacity.
  std::size_t dropped() const { return dropped_; }
  // The names of the kept calls, in order.
  std::vector<std::string> callNames() const {
    std::vector<std::string> names;
    for (const RecordedCall& call : calls_) names.push_back(call.name);
    return names;
  }
  // How many kept calls had this name.
  int count(std::string_view name) const {
    int n = 0;
    for (const RecordedCall& call : calls_) n += call.name == name ? 1 : 0;
    return n;
  }
  void clear() {
    calls_.clear();
    dropped_ = 0;
  }
  void setObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  std::deque<RecordedCall> calls_;
  std::size_t dropped_ = 0;
  Observer observer_;
};

}  // namespace sdk

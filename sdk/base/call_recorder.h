#pragma once
// The memory of the recording stand-ins that the core talks to before the real parts
// behind them exist (payment flow, message channel, floating ball, outside services):
// each call's name and arguments, in order, and an optional observer that sees every
// call as it happens (tests use it to check what state the SDK was in at that moment).
// Main thread.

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

  void record(std::string name, platform::Json arguments = platform::Json::array()) {
    calls_.push_back(RecordedCall{std::move(name), std::move(arguments)});
    if (observer_) observer_(calls_.back());
  }
  const std::vector<RecordedCall>& calls() const { return calls_; }
  // The names of the calls, in order.
  std::vector<std::string> callNames() const {
    std::vector<std::string> names;
    for (const RecordedCall& call : calls_) names.push_back(call.name);
    return names;
  }
  // How many calls had this name.
  int count(std::string_view name) const {
    int n = 0;
    for (const RecordedCall& call : calls_) n += call.name == name ? 1 : 0;
    return n;
  }
  void clear() { calls_.clear(); }
  void setObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  std::vector<RecordedCall> calls_;
  Observer observer_;
};

}  // namespace sdk

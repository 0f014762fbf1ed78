#pragma once
// The pause between start-up attempts while the server cannot be reached or answers
// badly: 2 s, doubling up to 64 s, each stretched by up to a quarter from a jitter
// source so that a fleet of devices does not retry in step; back to 2 s after a
// successful start-up. Both ways a start-up is tried again (the start-up operation's
// own repeat and the core's restart after a failed start-up) take their pause from the
// one sequence. The transport's retries of one attempt (2 s apart) are not counted here.
//
// It also says which repeats are worth a log line, so a server that stays down does not
// fill the day log: every repeat while the pause still grows, then one in
// kLoggedRepeatInterval.
//
// One per environment (env.shared<StartupBackoff>()). Main thread.

#include <functional>
#include <memory>

namespace platform {
class Environment;
}

namespace sdk {

class StartupBackoff {
 public:
  static constexpr double kFirstDelaySeconds = 2.0;
  static constexpr double kMaxDelaySeconds = 64.0;
  // The largest stretch jitter adds, as a share of the pause.
  static constexpr double kJitterShare = 0.25;
  static constexpr unsigned kLoggedRepeatInterval = 8;

  // Values in [0, 1) (others are clamped there).
  using JitterSource = std::function<double()>;

  static std::unique_ptr<StartupBackoff> create(platform::Environment& env);
  // Without a source: the system's secure random generator.
  explicit StartupBackoff(JitterSource source = {});

  void setJitterSource(JitterSource source);

  // Counts one more repeat and returns its pause: min(2 * 2^n, 64) * (1 + 0.25 * jitter)
  // for the n-th repeat since the last reset (n from 0).
  double nextDelay();
  // A start-up succeeded: the next repeat waits 2 s again.
  void reset();
  // Repeats counted since the last reset.
  unsigned repeats() const { return repeats_; }
  // Whether the repeat nextDelay() last counted gets a log line.
  bool logsThisRepeat() const;

 private:
  JitterSource jitter_;
  unsigned repeats_ = 0;
};

}  // namespace sdk

#pragma once
// Haptic feedback: a generator of impacts of one style. There is no motor on Linux, so
// each impact is recorded in the environment's HapticsLog (env.shared<HapticsLog>()),
// with its style and the run-loop time, for tests and the demo to read. Main thread.

#include <memory>
#include <vector>

namespace platform {

class Environment;

enum class ImpactStyle { light, medium, heavy, soft, rigid };

struct ImpactRecord {
  ImpactStyle style = ImpactStyle::medium;
  double time = 0;  // run-loop clock seconds
};

class HapticsLog {
 public:
  static std::unique_ptr<HapticsLog> create(Environment& env);
  // The current environment's log; null without an environment.
  static HapticsLog* current();

  void record(ImpactStyle style, double time) { impacts_.push_back({style, time}); }
  // Oldest first.
  const std::vector<ImpactRecord>& impacts() const { return impacts_; }
  void clear() { impacts_.clear(); }

 private:
  std::vector<ImpactRecord> impacts_;
};

class ImpactFeedbackGenerator {
 public:
  explicit ImpactFeedbackGenerator(ImpactStyle style = ImpactStyle::medium) : style_(style) {}
  ImpactStyle style() const { return style_; }
  // Readies the engine so the next impact comes without delay; nothing to do here.
  void prepare() {}
  // Gives one impact (recorded in the current environment's log; nothing without one).
  void impactOccurred();

 private:
  ImpactStyle style_;
};

}  // namespace platform

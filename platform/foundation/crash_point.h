#pragma once
// Named places where a test harness can have the process killed the way the system kills
// an app: SIGKILL on itself, with no destructor run and nothing flushed. The variable
// GS_CRASH_POINT arms one point:
//
//   NAME          the first time NAME is reached
//   NAME@N        the Nth time (N >= 1)
//   NAME@N+MS     MS milliseconds after the Nth time, from a thread of its own, while the
//                 app goes on (a kill while a request is on its way)
//
// The variable is read once, at the first point reached; unset (the product), a point
// costs one predictable branch. Any thread may reach a point.

#include <atomic>

namespace platform {

namespace crash_point_detail {
// -1 until the variable was read, then 0 (no point armed) or 1.
extern std::atomic<int> state;
void reached(const char* name);
}  // namespace crash_point_detail

inline void crashPoint(const char* name) {
  if (crash_point_detail::state.load(std::memory_order_relaxed) == 0) [[likely]]
    return;
  crash_point_detail::reached(name);
}

// The parsed form of a GS_CRASH_POINT value; `valid` is false for a value that names no
// point or has a bad count or delay.
struct CrashPointSpec {
  bool valid = false;
  char name[128] = {};
  long hit = 1;
  long delayMs = -1;  // < 0: at once
};
CrashPointSpec parseCrashPointSpec(const char* text);

}  // namespace platform

#pragma once
// Log levels: plain unsigned numbers compared as numbers. The SDK uses 1 (failures),
// 3, 7 (normal flow), 15, 31 (core steps, shown on the console) and "all" (every bit set),
// which passes every filter.

#include <cstdint>
#include <limits>

namespace sdk {

using LogLevel = std::uint64_t;

inline constexpr LogLevel kLogLevelError = 1;
inline constexpr LogLevel kLogLevelWarning = 3;
inline constexpr LogLevel kLogLevelInfo = 7;
inline constexpr LogLevel kLogLevelDebug = 15;
inline constexpr LogLevel kLogLevelCore = 31;
inline constexpr LogLevel kLogLevelAll = std::numeric_limits<LogLevel>::max();

// A level given as a 32-bit unsigned value (the core hooks' form): all 32 bits set means
// "all".
constexpr LogLevel logLevelFromUnsigned(unsigned level) {
  return level == std::numeric_limits<unsigned>::max() ? kLogLevelAll : LogLevel{level};
}

}  // namespace sdk

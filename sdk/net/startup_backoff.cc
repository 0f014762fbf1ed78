/*
 * Computes the growing pause between start-up attempts from a single counter: nextDelay() raises
 * it, reset() clears it, and logsThisRepeat() reads it, so ask about logging after nextDelay().
 */
#include "sdk/net/startup_backoff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/security/secure_random.h"

namespace sdk {
namespace {

// Dividing by 2^32 keeps the largest draw below 1. If the generator fails, the middle value 0.5 is
// used.
double secureFraction() {
  std::uint32_t bits = 0;
  if (!platform::secureRandomFill(reinterpret_cast<std::uint8_t*>(&bits), sizeof bits)) return 0.5;
  return static_cast<double>(bits) / (static_cast<double>(std::numeric_limits<std::uint32_t>::max()) + 1.0);
}

// Doublings until the pause reaches its maximum (2 s * 2^5 = 64 s).
constexpr unsigned kGrowingRepeats = 6;

}  // namespace

std::unique_ptr<StartupBackoff> StartupBackoff::create(platform::Environment&) {
  return std::make_unique<StartupBackoff>();
}

StartupBackoff::StartupBackoff(JitterSource source) { setJitterSource(std::move(source)); }

void StartupBackoff::setJitterSource(JitterSource source) {
  jitter_ = source ? std::move(source) : JitterSource(secureFraction);
}

double StartupBackoff::nextDelay() {
  // Capped at 5, so the exponent stays small however long the server is down.
  const unsigned doublings = std::min(repeats_, kGrowingRepeats - 1);
  ++repeats_;
  const double base = std::min(kFirstDelaySeconds * std::ldexp(1.0, static_cast<int>(doublings)), kMaxDelaySeconds);
  double jitter = jitter_();
  // Must come before the clamp, which would let NaN through.
  if (!std::isfinite(jitter)) jitter = 0;
  jitter = std::clamp(jitter, 0.0, std::nextafter(1.0, 0.0));
  return base * (1.0 + kJitterShare * jitter);
}

void StartupBackoff::reset() { repeats_ = 0; }

// Past the sixth repeat, 14 is logged since (14 - 6) % 8 is 0; then 22 and 30.
bool StartupBackoff::logsThisRepeat() const {
  return repeats_ <= kGrowingRepeats || (repeats_ - kGrowingRepeats) % kLoggedRepeatInterval == 0;
}

}  // namespace sdk

/*
 * Reports a modified device from the stored device fact or, when that is false, from the tracer
 * line of Linux's process status file.
 */
#include "sdk/net/device_integrity_probe.h"

#include <fstream>
#include <string>

#include "platform/foundation/device_facts.h"
#include "platform/foundation/environment.h"
#include "sdk/base/text_values.h"

namespace sdk {

bool DeviceIntegrityProbe::debuggerAttached() {
  std::ifstream status("/proc/self/status");
  static constexpr std::string_view kTracer = "TracerPid:";
  for (std::string line; std::getline(status, line);) {
    // A line ending in 1234 names a tracer process; 0 means none.
    if (line.compare(0, kTracer.size(), kTracer) == 0)
      return textIntegerValue(std::string_view(line).substr(kTracer.size())) != 0;
  }
  return false;
}

bool DeviceIntegrityProbe::deviceLooksModified(platform::Environment& env) {
  return env.deviceFacts().modifiedSystem || debuggerAttached();
}

}  // namespace sdk

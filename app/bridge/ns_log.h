#pragma once
// The bridge's log: a stand-in for the platform's NSLog. Formats like the platform's
// formatter ("%@", "%d", "%.2f", ...) and writes one line to standard error: the local
// date and time to the millisecond, the process name and id, then the message
// ("2026-12-18 23:09:48.123 GameShell[4242] pay:{...}"). Any thread; lines never mix.

#include <functional>
#include <string>
#include <string_view>

#include "platform/foundation/string_format.h"

namespace app {

// Receives each formatted message (without the prefix).
using NsLogSink = std::function<void(const std::string& message)>;

// Writes the message with the prefix to standard error in one write.
void writeNsLogLine(const std::string& message);
// The sink that writes to standard error.
NsLogSink standardErrorNsLog();

template <class... Args>
void NSLog(const NsLogSink& sink, std::string_view format, Args&&... args) {
  if (sink) sink(platform::format(format, std::forward<Args>(args)...));
}

}  // namespace app

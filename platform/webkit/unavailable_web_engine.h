#pragma once
// The engine a web view gets when no real one can run (no display for WebKitGTK): every
// load fails, on the main queue, with web_error::kEngineUnavailable and the reason; script
// evaluation fails the same way; snapshots are null. A screen on it shows its error path
// instead of waiting for a page that cannot come.

#include <memory>
#include <string>

#include "platform/webkit/web_view.h"

namespace platform {

class RunLoop;

std::unique_ptr<WebEngine> makeUnavailableWebEngine(RunLoop& loop, std::string reason);

}  // namespace platform

#pragma once
// What the message channel asks of the SDK core: follow a link of a message (the core's
// openLink with the channel-message origin), show the web popup or the web page screen,
// close the top SDK window. The core installs its own implementation when it is made
// (env.install<ChannelActions>(...)); until then, and in tests of the channel alone, the
// default records what it was asked. Main thread.

#include <memory>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/call_recorder.h"

namespace platform {
class Environment;
}

namespace sdk {

class ChannelActions {
 public:
  virtual ~ChannelActions() = default;
  virtual void openLink(const std::string& text) = 0;
  // The web popup screen with the message's whole object.
  virtual void openWebPopup(const platform::Json& message) = 0;
  // The web page screen with a URL.
  virtual void openWebPage(const std::string& url) = 0;
  virtual void closeTopScreen() = 0;

  // The default: a RecordingChannelActions.
  static std::unique_ptr<ChannelActions> create(platform::Environment& env);
};

// Records "openLink" [text], "openWebPopup" [message], "openWebPage" [url],
// "closeTopScreen".
class RecordingChannelActions final : public ChannelActions {
 public:
  void openLink(const std::string& text) override { recorder.record("openLink", platform::Json::array({text})); }
  void openWebPopup(const platform::Json& message) override { recorder.record("openWebPopup", platform::Json::array({message})); }
  void openWebPage(const std::string& url) override { recorder.record("openWebPage", platform::Json::array({url})); }
  void closeTopScreen() override { recorder.record("closeTopScreen"); }
  CallRecorder recorder;
};

}  // namespace sdk

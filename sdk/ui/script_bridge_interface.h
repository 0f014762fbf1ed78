#pragma once
// What the core and the web screens ask of the script bridge: run the bridge action that
// a script message or an SDK-scheme link names, knowing where it came from (the bridge
// decides per origin which actions it runs). The environment's bridge
// (env.shared<ScriptBridgeInterface>()) is the ScriptBridge (sdk/ui/script_bridge.h);
// tests of its callers may install the RecordingScriptBridge. Main thread.

#include <memory>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/call_recorder.h"

namespace platform {
class Environment;
class WebView;
}  // namespace platform

namespace sdk {

// Where a bridge action or a link came from.
enum class ActionSource {
  // A web page: a script message it posted or an SDK-scheme navigation it made.
  page,
  // A link the system or another app opened (handleOpenUrl, a launch URL).
  systemLink,
  // A message of the publisher's message channel.
  channelMessage,
  // A value of the publisher's server: an update-prompt URL, a support row, a pay URL.
  serverValue,
};

struct ActionOrigin {
  ActionSource source = ActionSource::systemLink;
  // The page's address, for ActionSource::page (may be empty when unknown).
  std::string pageUrl;

  static ActionOrigin ofPage(std::string url) { return {ActionSource::page, std::move(url)}; }
  static ActionOrigin systemLink() { return {ActionSource::systemLink, {}}; }
  static ActionOrigin channelMessage() { return {ActionSource::channelMessage, {}}; }
  static ActionOrigin serverValue() { return {ActionSource::serverValue, {}}; }
  bool operator==(const ActionOrigin&) const = default;
};

// "page", "systemLink", "channelMessage", "serverValue".
const char* actionSourceName(ActionSource source);

class ScriptBridgeInterface {
 public:
  virtual ~ScriptBridgeInterface() = default;
  // `name` is the action's name (a script message's name, or an SDK-scheme link's host);
  // `body` the script message's body, or the link's absolute text. `webView` is the
  // page's view when a page asked (null for links the system opened and channel
  // messages).
  virtual void handleAction(const std::shared_ptr<platform::WebView>& webView, const std::string& name,
                            const platform::Json& body, const ActionOrigin& origin) = 0;

  // The default: a ScriptBridge.
  static std::unique_ptr<ScriptBridgeInterface> create(platform::Environment& env);
  static ScriptBridgeInterface& shared();
};

// Records "handleAction" [name, body, origin source name, page url, has web view].
class RecordingScriptBridge final : public ScriptBridgeInterface {
 public:
  void handleAction(const std::shared_ptr<platform::WebView>& webView, const std::string& name,
                    const platform::Json& body, const ActionOrigin& origin) override {
    recorder.record("handleAction", platform::Json::array({name, body, actionSourceName(origin.source),
                                                           origin.pageUrl, webView != nullptr}));
  }
  CallRecorder recorder;
};

}  // namespace sdk

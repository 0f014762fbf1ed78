#pragma once
// What the core asks of the web pages' script bridge: run the bridge action that an
// SDK-scheme link names (its host), for a URL the system opened or a link the SDK
// followed. The environment's bridge (env.shared<ScriptBridgeInterface>()) is a
// recording stand-in until the script bridge takes its place in create(). Main thread.

#include <memory>
#include <string>

#include "sdk/base/call_recorder.h"

namespace platform {
class Environment;
}

namespace sdk {

class ScriptBridgeInterface {
 public:
  virtual ~ScriptBridgeInterface() = default;
  // `action` is the link's host, `url` its absolute text; no web view is involved.
  virtual void handleAction(const std::string& action, const std::string& url) = 0;

  // The default: a RecordingScriptBridge.
  static std::unique_ptr<ScriptBridgeInterface> create(platform::Environment& env);
  static ScriptBridgeInterface& shared();
};

// Records "handleAction" [action, url].
class RecordingScriptBridge final : public ScriptBridgeInterface {
 public:
  void handleAction(const std::string& action, const std::string& url) override {
    recorder.record("handleAction", platform::Json::array({action, url}));
  }
  CallRecorder recorder;
};

}  // namespace sdk

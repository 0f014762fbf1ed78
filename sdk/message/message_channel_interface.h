#pragma once
// What the core asks of the server message channel: connect after a server action asks
// for it, disconnect at logout. The environment's channel
// (env.shared<MessageChannelInterface>()) is the MessageChannel (message_channel.h); the
// core's tests install the recording stand-in below. Main thread.

#include <memory>

#include "sdk/base/call_recorder.h"

namespace platform {
class Environment;
}

namespace sdk {

class MessageChannelInterface {
 public:
  virtual ~MessageChannelInterface() = default;
  // Fetches the channel settings and connects (a connected channel stays as it is).
  virtual void connect() = 0;
  // Closes the connection; nothing when not connected.
  virtual void disconnect() = 0;

  // The default: a MessageChannel.
  static std::unique_ptr<MessageChannelInterface> create(platform::Environment& env);
  static MessageChannelInterface& shared();
};

// Records "connect" and "disconnect".
class RecordingMessageChannel final : public MessageChannelInterface {
 public:
  void connect() override { recorder.record("connect"); }
  void disconnect() override { recorder.record("disconnect"); }
  CallRecorder recorder;
};

}  // namespace sdk

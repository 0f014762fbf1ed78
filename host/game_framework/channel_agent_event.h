#pragma once
// The host game framework's result channel: carries what the agent answers to the game
// (initialised, logged in, logged out). One channel per environment
// (env.shared<ChannelAgentEvent>()); the class-level operations post on the current
// environment's channel and do nothing without one. The game sets the receiver; results
// posted while there is none are kept, in order, and handed over when one is set, so a
// result that comes before the game listens is not lost. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/json.h"

namespace platform {
class Environment;
}

namespace host {

// One result as the game receives it.
struct ChannelEvent {
  enum class Kind { initialized, login, logout };
  Kind kind = Kind::initialized;
  bool success = false;  // initialized
  std::string data;      // login: the result JSON text; logout: the text the agent sent

  // "initialized", "login", "logout".
  static const char* kindName(Kind kind);
  // {"event": <kind name>, "success": bool} or {"event": <kind name>, "data": text}.
  platform::Json toJson() const;
};

class ChannelAgentEvent {
 public:
  using Receiver = std::function<void(const ChannelEvent&)>;

  static std::unique_ptr<ChannelAgentEvent> create(platform::Environment& env);
  ChannelAgentEvent() = default;

  // ---- class-level operations (the agent's side)
  static void initialized(bool success);
  static void login(const std::string& json);
  static void logout(const std::string& text);

  // ---- the game's side
  // Replaces the receiver and hands it the results kept so far; an empty one makes the
  // channel keep results again.
  void setReceiver(Receiver receiver);
  void post(ChannelEvent event);
  // Results waiting for a receiver.
  const std::vector<ChannelEvent>& pending() const { return pending_; }

 private:
  static void postCurrent(ChannelEvent event);

  Receiver receiver_;
  std::vector<ChannelEvent> pending_;
};

}  // namespace host

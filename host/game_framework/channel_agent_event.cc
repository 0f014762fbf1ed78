/*
 * Passes agent results to the game's receiver, or queues them while there is none. The static
 * operations build an event and post it on the current environment's channel; setReceiver later
 * drains the queue in order.
 */
#include "host/game_framework/channel_agent_event.h"

#include "platform/foundation/environment.h"

namespace host {

const char* ChannelEvent::kindName(Kind kind) {
  switch (kind) {
    case Kind::initialized: return "initialized";
    case Kind::login: return "login";
    case Kind::logout: return "logout";
  }
  return "";
}

platform::Json ChannelEvent::toJson() const {
  platform::Json out = platform::Json::object();
  out["event"] = kindName(kind);
  if (kind == Kind::initialized) out["success"] = success;
  else out["data"] = data;
  return out;
}

std::unique_ptr<ChannelAgentEvent> ChannelAgentEvent::create(platform::Environment&) {
  return std::make_unique<ChannelAgentEvent>();
}

void ChannelAgentEvent::postCurrent(ChannelEvent event) {
  // Without a current environment the result is dropped, not queued.
  if (platform::Environment* env = platform::Environment::current())
    env->shared<ChannelAgentEvent>().post(std::move(event));
}

void ChannelAgentEvent::initialized(bool success) {
  postCurrent({ChannelEvent::Kind::initialized, success, {}});
}

void ChannelAgentEvent::login(const std::string& json) { postCurrent({ChannelEvent::Kind::login, false, json}); }

void ChannelAgentEvent::logout(const std::string& text) { postCurrent({ChannelEvent::Kind::logout, false, text}); }

void ChannelAgentEvent::setReceiver(Receiver receiver) {
  receiver_ = std::move(receiver);
  if (!receiver_) return;
  // The receiver may replace itself while it handles one: hand over one at a time.
  std::vector<ChannelEvent> kept;
  // Empties the queue first, so a receiver that calls setReceiver while handling a result does not
  // get the same ones again.
  kept.swap(pending_);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!receiver_) {
      // The receiver removed itself midway: the results not yet delivered go back in front of any
      // queued meanwhile, which keeps their order.
      pending_.insert(pending_.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i), kept.end());
      return;
    }
    Receiver r = receiver_;
    r(kept[i]);
  }
}

void ChannelAgentEvent::post(ChannelEvent event) {
  if (!receiver_) {
    pending_.push_back(std::move(event));
    return;
  }
  // Calls a copy, because the receiver may replace receiver_ while it is running.
  Receiver r = receiver_;
  r(event);
}

}  // namespace host

#include "sdk/message/message_channel_interface.h"

#include "sdk/base/current_environment.h"

namespace sdk {

std::unique_ptr<MessageChannelInterface> MessageChannelInterface::create(platform::Environment&) {
  return std::make_unique<RecordingMessageChannel>();
}

MessageChannelInterface& MessageChannelInterface::shared() {
  return sharedOfCurrentEnvironment<MessageChannelInterface>("MessageChannelInterface");
}

}  // namespace sdk

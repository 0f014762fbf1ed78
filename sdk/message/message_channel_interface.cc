/*
 * Gives callers without an environment at hand the message channel of the current environment.
 */
#include "sdk/message/message_channel_interface.h"

#include "sdk/base/current_environment.h"

namespace sdk {

MessageChannelInterface& MessageChannelInterface::shared() {
  return sharedOfCurrentEnvironment<MessageChannelInterface>("MessageChannelInterface");
}

}  // namespace sdk

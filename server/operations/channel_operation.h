#pragma once
// The message channel's settings for a signed-in player: broker address, credentials,
// client id, keep-alive and topics from the scenario's "channel" section ("{userId}" in a
// text is replaced by the player's user id). A scenario without one refuses the request,
// which ends the SDK's fetching. See server/README.md.

namespace server {

class OperationRegistry;

void registerChannelOperation(OperationRegistry& registry);

}  // namespace server

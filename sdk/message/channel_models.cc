/*
 * Builds, for each of the two message models, the descriptor that ties member names to struct
 * members and names the key map used for them.
 */
#include "sdk/message/channel_models.h"

namespace sdk {

const ModelClass& ChannelConfig::describe() {
  // The descriptor is a function-local static: the first call builds it and later calls return the
  // same object. Only members listed here are in it, so a new struct member needs its own field()
  // entry.
  static const ModelClass cls = ModelClass::of<ChannelConfig>(
      "ChannelConfig", "channelConfigKeyMap", field("host", &ChannelConfig::host), field("port", &ChannelConfig::port),
      field("userName", &ChannelConfig::userName), field("password", &ChannelConfig::password),
      field("clientId", &ChannelConfig::clientId), field("keepAlive", &ChannelConfig::keepAlive),
      field("topics", &ChannelConfig::topics, JsonField::array));
  return cls;
}

const ModelClass& ChannelMessage::describe() {
  // The first argument of field() is the member's name within channelMessageKeyMap, and buttons is
  // the one entry here marked as an array.
  static const ModelClass cls = ModelClass::of<ChannelMessage>(
      "ChannelMessage", "channelMessageKeyMap", field("title", &ChannelMessage::title),
      field("content", &ChannelMessage::content), field("buttons", &ChannelMessage::buttons, JsonField::array),
      field("subAction", &ChannelMessage::subAction), field("url", &ChannelMessage::url),
      field("reconnectDelay", &ChannelMessage::reconnectDelay), field("fontSize", &ChannelMessage::fontSize),
      field("textColor", &ChannelMessage::textColor), field("backgroundColor", &ChannelMessage::backgroundColor),
      field("backgroundAlpha", &ChannelMessage::backgroundAlpha),
      field("crossingTime", &ChannelMessage::crossingTime), field("repeatCount", &ChannelMessage::repeatCount),
      field("topOffset", &ChannelMessage::topOffset), field("linkUrl", &ChannelMessage::linkUrl));
  return cls;
}

}  // namespace sdk

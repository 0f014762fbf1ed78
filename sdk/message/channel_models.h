#pragma once
// The message channel's values: the settings fetched from the server (ChannelConfig) and
// one message received (ChannelMessage), mapped through their string-table key maps.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"

namespace sdk {

struct ChannelConfig : ModelOf<ChannelConfig> {
  std::optional<std::string> host;
  std::optional<std::string> port;  // a text; its integer value is the port
  std::optional<std::string> userName;
  std::optional<std::string> password;
  std::optional<std::string> clientId;
  std::optional<std::int64_t> keepAlive;
  std::optional<platform::Json> topics;  // a list of topic entries

  static const ModelClass& describe();
};

struct ChannelMessage : ModelOf<ChannelMessage> {
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<platform::Json> buttons;  // a list of button entries
  std::optional<std::string> subAction;
  std::optional<std::string> url;
  std::optional<std::int64_t> reconnectDelay;
  // The marquee's fields.
  std::optional<double> fontSize;
  std::optional<std::string> textColor;
  std::optional<std::string> backgroundColor;
  std::optional<double> backgroundAlpha;
  std::optional<double> crossingTime;
  std::optional<std::int64_t> repeatCount;
  std::optional<double> topOffset;
  std::optional<std::string> linkUrl;

  static const ModelClass& describe();
};

}  // namespace sdk

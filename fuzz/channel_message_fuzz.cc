// Channel settings and channel messages from the broker and the server: the input is a
// settings answer's data and a message payload, split at the first newline. Each is
// parsed strictly and mapped; the settings give their session settings and topic lists
// (all topics and the ones kept while inactive), the message its model. Nothing may
// crash, and what comes out must hold together: ports in range, QoS 0-2, the inactive
// topics a part of all of them.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"
#include "sdk/message/channel_models.h"
#include "sdk/message/message_channel.h"
#include "sdk/message/message_strings.h"

namespace {

using platform::Json;

const sdk::MessageStrings& strings() {
  static const std::shared_ptr<sdk::MessageStrings> table = sdk::fromDictionary<sdk::MessageStrings>(Json{
      {"channelTopicNameKey", "topic"}, {"channelTopicQosKey", "qos"}, {"channelTopicModeKey", "mode"},
      {"channelQuitValue", "quit"}});
  return *table;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string_view settingsPart = input.substr(0, cut);
  const std::string_view messagePart = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  if (std::optional<Json> answer = platform::parseJson(settingsPart)) {
    if (std::shared_ptr<sdk::ChannelConfig> config = sdk::fromDictionary<sdk::ChannelConfig>(*answer)) {
      if (auto settings = sdk::MessageChannel::connectSettingsOf(*config)) {
        check(settings->port >= 1 && settings->port <= 65535);
        check(!settings->host.empty());
        check(settings->keepAlive >= 5);
      }
      auto all = sdk::MessageChannel::subscriptionsOf(strings(), *config, false);
      auto active = sdk::MessageChannel::subscriptionsOf(strings(), *config, true);
      for (const auto& [topic, qos] : all) check(!topic.empty() && qos >= 0 && qos <= 2);
      for (const auto& [topic, qos] : active) check(all.count(topic) == 1);
    }
  }
  if (std::optional<Json> payload = platform::parseJson(messagePart)) {
    if (std::shared_ptr<sdk::ChannelMessage> message = sdk::fromDictionary<sdk::ChannelMessage>(*payload)) {
      Json back = sdk::toDictionary(*message);
      std::shared_ptr<sdk::ChannelMessage> again = sdk::fromDictionary<sdk::ChannelMessage>(back);
      check(again && sdk::toDictionary(*again) == back);
    }
  }
  return 0;
}

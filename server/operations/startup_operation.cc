/*
 * Builds the answer to the start-up request and registers the function that does so. The answer
 * begins as the state's success object, and each part is then set under a key taken from the
 * string table. The request body is read only for the device id; the settings come from the state
 * and its scenario.
 */
#include "server/operations/startup_operation.h"

#include "platform/foundation/uuid.h"
#include "sdk/net/app_identity.h"
#include "sdk/base/url_set.h"
#include "sdk/base/value_utils.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/emulator/wire_mapping.h"

namespace server {
namespace {

platform::Json startupAnswer(OperationContext& context) {
  EmulatorState& state = context.state;
  const sdk::NetStrings& t = state.table();
  const Scenario& scenario = state.scenario();
  platform::Json answer = state.success();

  platform::Json urls = platform::Json::object();
  const sdk::ModelClass& urlSet = sdk::UrlSet::describe();
  // The property's own name selects the URL, while its wire key says where in the object the URL
  // goes.
  for (const std::string& field : sdk::propertyNames(urlSet))
    WireMapping::setPath(urls, state.texts().wireKey(urlSet, field), state.urlFor(field));
  answer[t.urlSetKey()] = std::move(urls);

  // Without an issued key this step adds nothing, not even an empty object under the app code.
  if (std::optional<std::string> key = state.issuedSignKey()) answer[t.appCode()][t.keyValueKey()] = *key;

  // The device keeps the id it sent unless the scenario fixes one; a device without one
  // gets a new id.
  std::string deviceId;
  if (scenario.deviceId()) {
    deviceId = *scenario.deviceId();
  } else {
    const platform::Json* sent =
        WireMapping::fieldValue(sdk::AppIdentity::describe(), context.body, "deviceId", state.texts());
    // The pointer is null when the request has no such field, so it is tested first; a blank id
    // counts as none.
    deviceId = sent && sdk::isNotBlank(*sent) ? sent->get<std::string>() : platform::makeUuidString();
  }
  answer[t.deviceGroupKey()][t.idKey()] = deviceId;

  answer[t.switchesKey()] = scenario.switches();
  answer[t.extraConfigKey()] = scenario.extraSettings();
  answer[t.channelSettingsKey()] = scenario.serviceSettings();
  answer[t.actionsKey()] = scenario.actions();
  if (scenario.startupTip()) answer[t.tipKey()] = *scenario.startupTip();
  return answer;
}

}  // namespace

void registerStartupOperation(OperationRegistry& registry) {
  registry.add(OperationRegistry::kStartup, startupAnswer);
}

}  // namespace server

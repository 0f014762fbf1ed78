/*
 * Maps operations to paths, URLs and signing keys, and builds answer objects, all from the
 * protocol texts and the scenario held in one state object. Paths come from the wire keys in the
 * texts, URLs put the base address in front unless the scenario overrides them, and the lookup by
 * path runs the same mapping backwards. The scenario is kept twice, as given and with the address
 * filled in; a new scenario or a new address rebuilds the second from the first, so the two can
 * arrive in either order.
 */
#include "server/emulator/emulator_state.h"

#include <chrono>

#include "platform/security/secure_random.h"
#include "sdk/base/digest.h"
#include "sdk/base/url_set.h"
#include "server/emulator/operation_registry.h"

namespace server {
namespace {

std::string randomHexKey() {
  auto bytes = platform::secureRandomBytes(16);
  if (!bytes) return sdk::md5Hex(std::to_string(EmulatorState::now()));
  return sdk::md5Hex(std::span<const std::uint8_t>(*bytes));
}

// A missing group, a group that is not an object and a value that is not a string all give
// nullopt; an empty string counts as present.
std::optional<std::string> textAt(const platform::Json& body, const std::string& group, const std::string& key) {
  auto g = body.find(group);
  if (g == body.end() || !g->is_object()) return std::nullopt;
  auto v = g->find(key);
  if (v == g->end() || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

// Members are initialised in the order the class declares them, so texts_ must stay declared
// before appSignKey_, which reads the default app key from it. The generated key is made once here
// and stays the same for the object's life.
EmulatorState::EmulatorState(ProtocolTexts texts, Scenario scenario, std::unique_ptr<EmulatorStorage> storage,
                             std::string appKey, LogSink log)
    : texts_(std::move(texts)),
      givenScenario_(std::move(scenario)),
      scenario_(givenScenario_),  // resolved once the address is known (setBaseUrl)
      storage_(std::move(storage)),
      appSignKey_(sdk::md5Hex(appKey.empty() ? texts_.table().defaultAppKey() : appKey)),
      generatedSignKey_(randomHexKey()),
      log_(std::move(log)) {}

void EmulatorState::setStore(StoreCatalogue catalogue, std::string receiptSigningKey) {
  storeCatalogue_ = std::move(catalogue);
  receiptSigningKey_ = std::move(receiptSigningKey);
}

void EmulatorState::setScenario(Scenario scenario) {
  givenScenario_ = std::move(scenario);
  scenario_ = givenScenario_.withEmulatorUrl(baseUrl_);
}

void EmulatorState::setBaseUrl(std::string url) {
  baseUrl_ = std::move(url);
  // Starts from givenScenario_ because scenario_ has already lost its placeholders to the previous
  // address.
  scenario_ = givenScenario_.withEmulatorUrl(baseUrl_);
}

std::string EmulatorState::pathFor(const std::string& operation) const {
  if (operation == OperationRegistry::kStartup) return texts_.initPath();
  if (!sdk::UrlSet::describe().findField(operation)) return {};
  return "/api/" + texts_.wireKey(sdk::UrlSet::describe(), operation);
}

std::string EmulatorState::urlFor(const std::string& operation) const {
  auto it = scenario_.urlOverrides().find(operation);
  // An override that is not a string is passed over in favour of the emulator's own URL.
  if (it != scenario_.urlOverrides().end() && it->is_string()) return it->get<std::string>();
  std::string path = pathFor(operation);
  // An unknown operation gives an empty string, not the bare base address.
  return path.empty() ? std::string() : baseUrl_ + path;
}

std::string EmulatorState::operationForPath(const std::string& path) const {
  if (path == texts_.initPath()) return OperationRegistry::kStartup;
  for (const std::string& field : sdk::propertyNames(sdk::UrlSet::describe()))
    if (pathFor(field) == path) return field;
  return {};
}

std::optional<std::string> EmulatorState::issuedSignKey() const {
  switch (scenario_.signKeyMode()) {
    case Scenario::SignKeyMode::generated:
      return generatedSignKey_;
    case Scenario::SignKeyMode::fixed:
      return scenario_.signKey();
    case Scenario::SignKeyMode::none:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> EmulatorState::acceptedSignKeys(const std::string& operation) const {
  std::optional<std::string> issued = issuedSignKey();
  if (operation == OperationRegistry::kStartup) {
    // With an issued key K, start-up accepts the app key or K and other operations accept only K.
    // With none issued, both lists hold just the app key.
    std::vector<std::string> keys{appSignKey_};
    if (issued) keys.push_back(*issued);
    return keys;
  }
  return {issued.value_or(appSignKey_)};
}

platform::Json EmulatorState::success(platform::Json data) const {
  platform::Json answer{{table().statusKey(), table().successStatus()}};
  if (!data.is_null()) answer[table().dataKey()] = std::move(data);
  return answer;
}

platform::Json EmulatorState::refusal(std::string_view message) const {
  return platform::Json{{table().statusKey(), table().errorStatus()}, {table().messageKey(), std::string(message)}};
}

void EmulatorState::log(std::string_view line) const {
  if (log_) log_(line);
}

double EmulatorState::now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> OperationContext::sessionToken() const {
  return textAt(body, state.table().dataKey(), state.table().tokenKey());
}

std::optional<std::string> OperationContext::sessionUserId() const {
  return textAt(body, state.table().dataKey(), state.table().idKey());
}

std::optional<std::string> OperationContext::timestamp() const {
  auto it = body.find(state.table().timestampKey());
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace server

#pragma once
// What the emulator's operations work with: the protocol texts, the scenario in force,
// the storage, the emulator's addresses and signing keys, the emulator's own log, and
// the builders of the answers the SDK understands. The emulator holds its lock while an
// operation or an admin handler runs, so they never run at the same time.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"
#include "server/emulator/emulator_storage.h"
#include "server/emulator/protocol_texts.h"
#include "server/emulator/scenario.h"
#include "server/emulator/store_catalogue.h"

namespace server {

class BrokerLink;

class EmulatorState {
 public:
  using LogSink = std::function<void(std::string_view line)>;

  EmulatorState(ProtocolTexts texts, Scenario scenario, std::unique_ptr<EmulatorStorage> storage,
                std::string appKey, LogSink log);

  const ProtocolTexts& texts() const { return texts_; }
  const sdk::NetStrings& table() const { return texts_.table(); }
  // The scenario in force, with the emulator's address in place of its placeholder.
  const Scenario& scenario() const { return scenario_; }
  void setScenario(Scenario scenario);
  EmulatorStorage& storage() { return *storage_; }

  // The store's products (order prices) and the key its receipts are signed with.
  const StoreCatalogue& storeCatalogue() const { return storeCatalogue_; }
  const std::string& receiptSigningKey() const { return receiptSigningKey_; }
  void setStore(StoreCatalogue catalogue, std::string receiptSigningKey);

  // http://host:port as the SDK reaches the emulator (set once it listens).
  const std::string& baseUrl() const { return baseUrl_; }
  void setBaseUrl(std::string url);

  // The path of an operation: the init path for the start-up operation, else
  // "/api/<the UrlSet field's wire key>". Empty for a name that is neither.
  std::string pathFor(const std::string& operation) const;
  // The URL the start-up answer gives for an operation: the scenario's override, else
  // baseUrl() + pathFor(operation).
  std::string urlFor(const std::string& operation) const;
  // The operation a path belongs to ("" when none).
  std::string operationForPath(const std::string& path) const;

  // md5Hex(app key): what the SDK signs with before the start-up answer.
  const std::string& appSignKey() const { return appSignKey_; }
  // The key the start-up answer gives (nullopt when the scenario gives none).
  std::optional<std::string> issuedSignKey() const;
  // Keys a request of `operation` may be signed with: the start-up request either key,
  // every other request the issued key (the app key's when none is issued).
  std::vector<std::string> acceptedSignKeys(const std::string& operation) const;

  // {statusKey: successStatus} with `data` under dataKey when it is not null.
  platform::Json success(platform::Json data = nullptr) const;
  // {statusKey: errorStatus, messageKey: message}.
  platform::Json refusal(std::string_view message) const;

  // A line of the emulator's own log (for developers; it may show codes and tokens).
  void log(std::string_view line) const;
  // Seconds since 1970.
  static double now();

  // The message broker the channel operation hands players logins of (null: none; the
  // scenario's channel settings go out as they are).
  const std::shared_ptr<BrokerLink>& broker() const { return broker_; }
  void setBroker(std::shared_ptr<BrokerLink> broker) { broker_ = std::move(broker); }

 private:
  std::shared_ptr<BrokerLink> broker_;
  ProtocolTexts texts_;
  Scenario givenScenario_;  // as set, placeholders and all
  Scenario scenario_;
  std::unique_ptr<EmulatorStorage> storage_;
  std::string appSignKey_;
  std::string generatedSignKey_;
  std::string baseUrl_;
  StoreCatalogue storeCatalogue_;
  std::string receiptSigningKey_;
  LogSink log_;
};

// One decoded request an operation answers.
struct OperationContext {
  EmulatorState& state;
  const std::string& operation;
  const std::string& path;
  const platform::Json& body;  // the request object, envelope members included

  // The envelope's session members (dataKey.tokenKey, dataKey.idKey) and timestamp.
  std::optional<std::string> sessionToken() const;
  std::optional<std::string> sessionUserId() const;
  std::optional<std::string> timestamp() const;
};

}  // namespace server

#pragma once
// Test-only: the networking fixture (virtual time, the built bundle, a fake URL session,
// a capturing log) with the outside services' clients recording to a call file in the
// container, the start-up answer's switches and settings, and the signed-in account.

#include <memory>
#include <string>
#include <vector>

#include "platform/services/service_call_log.h"
#include "sdk/base/account_record.h"
#include "sdk/base/dynamic_invocation.h"
#include "sdk/net/net_test_fixture.h"
#include "sdk/services/service_adapters.h"

namespace sdk::testing {

class ServicesFixture : public NetFixture {
 protected:
  explicit ServicesFixture(bool withAdapters = true) {
    if (withAdapters) {
      registerServiceAdapters(env.env());
      registerPartnerPlatformStandIn(env.env());
    }
    restartCallFile();
    state().setServerConfig(std::make_shared<ServerConfig>());
    state().setServiceSettings(std::make_shared<ServiceSettings>());
  }

  platform::ServiceCallLog& calls() { return env->shared<platform::ServiceCallLog>(); }
  // Starts the call file afresh.
  void restartCallFile(std::size_t maxBytes = platform::ServiceCallLog::kDefaultMaxBytes) {
    ASSERT_TRUE(calls().configure("service_calls.jsonl", maxBytes));
  }
  std::vector<platform::Json> fileLines() { return platform::readServiceCallFile(*calls().file()); }

  ServerConfig& config() { return *state().serverConfig(); }
  ServiceSettings& settings() { return *state().serviceSettings(); }
  void signIn(std::string userId = "u1", bool isNew = false, LoginType type = LoginType::guest,
              std::string phone = "") {
    auto account = std::make_shared<AccountRecord>();
    account->userId = userId;
    account->isNewAccount = isNew;
    account->setLoginType(type);
    if (!phone.empty()) account->phone = phone;
    accounts().setAccount(account);
  }
  void signOut() { accounts().setAccount(nullptr); }
  // The log lines that contain `text`.
  int logLinesWith(const std::string& text) {
    int n = 0;
    for (const std::string& m : log->messages()) n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
};

inline platform::Json line(const char* service, const char* call, platform::Json args) {
  return platform::Json{{"service", service}, {"call", call}, {"args", std::move(args)}};
}

}  // namespace sdk::testing

/*
 * Keeps a list of server hosts with an index into it and builds the init URL from the host at that
 * index. Texts and the defaults key come from the string table, looked up through the environment
 * at each use.
 */
#include "sdk/net/server_host_list.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/user_defaults.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/net/net_strings.h"

namespace sdk {

std::unique_ptr<ServerHostList> ServerHostList::create(platform::Environment& env) {
  return std::make_unique<ServerHostList>(env,
                                          std::vector<std::string>{env.shared<SdkRuntimeState>().strings().view<NetStrings>().defaultHost()});
}

ServerHostList::ServerHostList(platform::Environment& env, std::vector<std::string> hosts)
    : env_(env), hosts_(std::move(hosts)) {
  // currentHost() indexes the list without a check, so it must hold at least one entry.
  if (hosts_.empty()) hosts_.emplace_back();
}

std::string ServerHostList::initUrl() const {
  return platform::format(env_.shared<SdkRuntimeState>().strings().view<NetStrings>().initUrlFormat(), currentHost());
}

// With three hosts the index goes 0, 1, 2, 0.
void ServerHostList::advance() { index_ = index_ + 1 < hosts_.size() ? index_ + 1 : 0; }

bool ServerHostList::saveIndex() {
  platform::UserDefaults& defaults = env_.shared<platform::UserDefaults>();
  const std::string& key = env_.shared<SdkRuntimeState>().strings().view<NetStrings>().hostIndexKey();
  bool stored = defaults.setInteger(key, static_cast<std::int64_t>(index_));
  // synchronize() stands first so that it runs even when setInteger() returned false.
  return defaults.synchronize() && stored;
}

}  // namespace sdk

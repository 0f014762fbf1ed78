#include "sdk/ui/publisher_hosts.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/environment.h"
#include "platform/foundation/url.h"
#include "sdk/base/current_environment.h"
#include "sdk/base/model.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/url_set.h"
#include "sdk/net/server_host_list.h"
#include "sdk/ui/ui_strings.h"

namespace sdk::publisher_hosts {

namespace {

std::string lowerCaseHost(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::optional<int> defaultWebPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

bool isHttpScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

void addPublisherEntry(std::vector<PublisherHost>& hosts, std::string_view entry) {
  if (auto host = parseEntry(entry)) {
    if (std::find(hosts.begin(), hosts.end(), *host) == hosts.end()) hosts.push_back(std::move(*host));
  }
}

}  // namespace

std::optional<PublisherHost> parseEntry(std::string_view entry) {
  if (entry.empty()) return std::nullopt;
  if (entry.find("://") != std::string_view::npos) {
    auto url = platform::Url::parse(entry);
    if (!url || url->host().empty()) return std::nullopt;
    std::optional<int> port = url->port() ? url->port() : defaultWebPort(url->scheme());
    // A URL of another scheme without a port names no web port at all.
    if (!port) return std::nullopt;
    return PublisherHost{lowerCaseHost(url->host()), port};
  }
  // "host" or "host:port": nothing else may follow.
  if (entry.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
  auto url = platform::Url::parse("http://" + std::string(entry));
  if (!url || url->host().empty()) return std::nullopt;
  return PublisherHost{lowerCaseHost(url->host()), url->port()};
}

std::vector<PublisherHost> knownHosts(platform::Environment& env) {
  std::vector<PublisherHost> hosts;
  auto& state = env.shared<SdkRuntimeState>();
  if (const auto& urls = state.urlSet()) {
    platform::Json dictionary = toDictionary(*urls);
    for (const auto& [key, value] : dictionary.items()) {
      if (value.is_string()) addPublisherEntry(hosts, value.get<std::string>());
    }
  }
  for (const std::string& host : env.shared<ServerHostList>().hosts()) addPublisherEntry(hosts, host);
  if (const auto& config = state.serverConfig(); config && config->userCentre && config->userCentre->baseUrl)
    addPublisherEntry(hosts, *config->userCentre->baseUrl);
  for (const auto& entry : state.strings().view<UiStrings>().publisherWebHosts()) {
    if (entry.is_string()) addPublisherEntry(hosts, entry.get<std::string>());
  }
  return hosts;
}

bool isPublisherUrl(platform::Environment& env, std::string_view text) {
  auto url = platform::Url::parse(text);
  if (!url || !isHttpScheme(url->scheme()) || url->host().empty()) return false;
  const std::string host = lowerCaseHost(url->host());
  const int port = url->port() ? *url->port() : *defaultWebPort(url->scheme());
  for (const PublisherHost& known : knownHosts(env)) {
    if (known.host != host) continue;
    if (known.port ? *known.port == port : (port == 80 || port == 443)) return true;
  }
  return false;
}

bool isPublisherUrl(std::string_view url) {
  platform::Environment* env = platform::Environment::current();
  if (!env) failWithoutEnvironment("publisher_hosts");
  return isPublisherUrl(*env, url);
}

}  // namespace sdk::publisher_hosts

#include "sdk/ui/publisher_hosts.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <unordered_map>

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

// A page's address as its host and port (the scheme's default filled in); nullopt for
// anything but an absolute http or https URL with a host.
std::optional<PublisherHost> webPageHost(std::string_view text) {
  auto url = platform::Url::parse(text);
  if (!url || !isHttpScheme(url->scheme()) || url->host().empty()) return std::nullopt;
  return PublisherHost{lowerCaseHost(url->host()), url->port() ? *url->port() : *defaultWebPort(url->scheme())};
}

// The answers of a parse by text. The lists are read again on every check (a page's
// bridge action, a page load, a navigation), and a start-up answer alone holds some thirty
// URLs, each a URL parse, as is the page's address; the answer depends on the text alone,
// so it is kept. Bounded: texts that keep changing cannot grow it without end. Any thread.
template <std::optional<PublisherHost> (*Parse)(std::string_view)>
class ParseMemo {
 public:
  std::optional<PublisherHost> parse(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = answers_.find(text); it != answers_.end()) return it->second;
    std::optional<PublisherHost> answer = Parse(text);
    if (answers_.size() >= kLimit) answers_.clear();
    answers_.emplace(std::string(text), answer);
    return answer;
  }

 private:
  static constexpr std::size_t kLimit = 512;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::mutex mutex_;
  std::unordered_map<std::string, std::optional<PublisherHost>, Hash, std::equal_to<>> answers_;
};

std::optional<PublisherHost> parsedEntry(std::string_view entry) {
  static ParseMemo<&parseEntry> memo;
  return memo.parse(entry);
}

std::optional<PublisherHost> parsedPage(std::string_view url) {
  static ParseMemo<&webPageHost> memo;
  return memo.parse(url);
}

void addPublisherEntry(std::vector<PublisherHost>& hosts, std::string_view entry) {
  if (auto host = parsedEntry(entry)) {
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

namespace {

// Calls `visit` with the text of every entry of the lists until it answers true; whether
// one did. The short lists come first (the configured user centre, the string table's
// hosts, the server host list), then the URL set's thirty-odd paths: a page of the user
// centre is known before the set is read.
template <class Visit>
bool anyEntry(platform::Environment& env, Visit visit) {
  auto& state = env.shared<SdkRuntimeState>();
  if (const auto& config = state.serverConfig(); config && config->userCentre && config->userCentre->baseUrl)
    if (visit(std::string_view(*config->userCentre->baseUrl))) return true;
  for (const auto& entry : state.strings().view<UiStrings>().publisherWebHosts())
    if (entry.is_string() && visit(std::string_view(entry.get_ref<const std::string&>()))) return true;
  for (const std::string& host : env.shared<ServerHostList>().hosts())
    if (visit(std::string_view(host))) return true;
  if (const auto& urls = state.urlSet()) {
    // The set's texts read from its fields: no dictionary is built for them.
    for (const ModelClass* cls = &urls->modelClass(); cls; cls = cls->superclass()) {
      for (const ModelField& field : cls->ownFields()) {
        std::optional<platform::Json> value = field.accessor ? field.accessor->read(*urls) : std::nullopt;
        if (value && value->is_string() && visit(std::string_view(value->get_ref<const std::string&>()))) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<PublisherHost> knownHosts(platform::Environment& env) {
  std::vector<PublisherHost> hosts;
  anyEntry(env, [&](std::string_view entry) {
    addPublisherEntry(hosts, entry);
    return false;
  });
  return hosts;
}

bool isPublisherUrl(platform::Environment& env, std::string_view text) {
  std::optional<PublisherHost> page = parsedPage(text);
  if (!page) return false;
  const int port = *page->port;
  return anyEntry(env, [&](std::string_view entry) {
    std::optional<PublisherHost> known = parsedEntry(entry);
    if (!known || known->host != page->host) return false;
    return known->port ? *known->port == port : (port == 80 || port == 443);
  });
}

bool isPublisherUrl(std::string_view url) {
  platform::Environment* env = platform::Environment::current();
  if (!env) failWithoutEnvironment("publisher_hosts");
  return isPublisherUrl(*env, url);
}

}  // namespace sdk::publisher_hosts

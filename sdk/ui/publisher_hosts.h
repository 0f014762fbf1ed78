#pragma once
// Whether a URL points at one of the publisher's own hosts: the hosts of the server's
// URL set (the start-up answer), of the server host list, of the configured user-centre
// URL and of the string table's publisherWebHosts. Only those get the player's session
// token with a page load.
//
// Hosts are compared whole and without regard to case (no suffix or prefix match:
// "evil-example.com" and "example.com.evil" are not "example.com"), and so are ports: a
// URL without a port has its scheme's default (http 80, https 443), so a second server
// on the same machine with another port is another host. Only http and https URLs can
// be publisher URLs. Main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Environment;
}

namespace sdk {

// One host and port; `port` absent: http's and https's default ports.
struct PublisherHost {
  std::string host;  // lower case
  std::optional<int> port;
  bool operator==(const PublisherHost&) const = default;
};

namespace publisher_hosts {

// An entry as the lists hold it: an absolute URL ("https://a.example:8443/x"), "host" or
// "host:port". nullopt for an entry without a host or with a malformed one.
std::optional<PublisherHost> parseEntry(std::string_view entry);

// Every publisher host the environment knows of now (the lists change with the
// start-up answer and the host list, so this is read again on every call).
std::vector<PublisherHost> knownHosts(platform::Environment& env);

// True when `url` is an absolute http or https URL whose host and port are one of
// knownHosts(env).
bool isPublisherUrl(platform::Environment& env, std::string_view url);

// The same with the current environment.
bool isPublisherUrl(std::string_view url);

}  // namespace publisher_hosts
}  // namespace sdk

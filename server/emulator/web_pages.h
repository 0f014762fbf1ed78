#pragma once
// The web pages the SDK's web screens open, served by the emulator under /web/: a user
// centre, popups of several sizes, agreement documents as HTML (their text forms are the
// static documents), pages whose scripts post to the two script-message names and
// navigate to the SDK scheme, a page that never answers, and a redirect. A second
// loopback server on another port stands for a foreign site and serves the same pages.
// Every request to either site is logged with its headers, secrets masked, so a test can
// see which site received the session header.
//
// Pages:
//   /web/usercentre                 the user centre (links to the SDK scheme, both messages)
//   /web/popup?size=small|medium|large|full   a card of that size
//   /web/agreement.html, /web/privacy.html    the agreement documents as HTML
//   /web/bridge?post=pay|subpage&body=TEXT&navigate=ACTION&open=URL
//                                   on load: posts TEXT to that message, then navigates to
//                                   <scheme>://ACTION (host = ACTION, may hold a query),
//                                   or window.open(URL)
//   /web/dialogs                    alert, confirm and prompt, their answers posted to the
//                                   sub-page message
//   /web/never                      accepts the request and never answers (until the
//                                   emulator stops, or 120 s)
//   /web/redirect?to=URL            302 to URL, which must be on one of the two sites
// Threads: the HTTP servers' threads; the log has its own lock.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/json.h"

namespace httplib {
class Server;
}

namespace server {

// The names the pages use, from the string table (the SDK's own): the SDK scheme (the
// app code) and the two script-message names.
struct WebPageTexts {
  std::string scheme = "gameshell";
  std::string payMessage = "pay";
  std::string subPageMessage = "subpage";
  // The string table's values where it has them (appCode, bridgePayAction,
  // bridgeAccountPageAction), these defaults otherwise.
  static WebPageTexts fromTable(const platform::Json& table);
};

struct WebRequestRecord {
  std::string site;  // "publisher" or "foreign"
  std::string path;
  std::string query;  // as received, without "?"
  // As received, in order; values of secret-looking headers masked (maskSecret).
  std::vector<std::pair<std::string, std::string>> headers;

  // The (masked) value of a header, compared without regard to case; "" without one.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

class WebPages {
 public:
  explicit WebPages(WebPageTexts texts);
  ~WebPages();
  WebPages(const WebPages&) = delete;
  WebPages& operator=(const WebPages&) = delete;

  // Routes /web/ on a server, logging its requests under `site`.
  void install(httplib::Server& http, const std::string& site);
  // The foreign site: its own server on `host`, a free port. False, with the reason, when
  // it cannot listen.
  bool startForeignSite(const std::string& host, std::string* error);
  // "http://<host>:<port>" of the foreign site ("" before it runs).
  std::string foreignBaseUrl() const;
  // Tells the publisher's base URL (redirect targets must be on a known site).
  void setPublisherBaseUrl(std::string baseUrl);

  // Ends the requests that never answer and stops the foreign site; later calls do nothing.
  void stop();

  std::vector<WebRequestRecord> requests() const;
  void clearRequests();

  // Whether a header's name looks like it carries a secret (token, session, auth,
  // cookie, key, password, sign; compared without regard to case).
  static bool isSecretHeader(const std::string& name);
  // A secret as the log shows it: "****" and its last four characters (all stars when
  // it is shorter than eight), so a test can tell values apart without the log holding one.
  static std::string maskSecret(const std::string& value);

 private:
  struct Foreign;
  // The fixed pages; "" for an unknown name (the query-built ones come from the route).
  std::string page(const std::string& name) const;

  WebPageTexts texts_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopped_ = false;
  std::string publisherBase_;
  std::vector<WebRequestRecord> requests_;
  std::unique_ptr<Foreign> foreign_;
};

}  // namespace server

/*
 * Serves the /web/ pages through one GET route that can be installed on several servers, each
 * under its own site label. A request is logged with masked headers, then held, redirected or
 * answered with HTML, which page() supplies for fixed names and the route builds itself for names
 * that depend on the query. One mutex guards the log, the publisher's base URL, the foreign
 * server's pointer and the stop flag; the texts are set at construction and read without it.
 * Stopping sets the flag, wakes the held requests, and only then stops and joins the foreign
 * server.
 */
#include "server/emulator/web_pages.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <thread>

#include "platform/foundation/html_text.h"
#include "platform/foundation/url.h"

namespace server {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A JavaScript string literal of `text` that is safe inside a <script> element.
std::string jsString(const std::string& text) {
  std::string out = platform::toJsonText(platform::Json(text));
  std::string safe;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '<') safe += "\\u003c";
    else if (out[i] == '>') safe += "\\u003e";
    else if (out[i] == '&') safe += "\\u0026";
    else safe += out[i];
  }
  return safe;
}

// Only the title is escaped here. Style, body and script go in as given, so callers must escape
// whatever they put into them. An empty script leaves the script element out.
std::string document(const std::string& title, const std::string& style, const std::string& body,
                     const std::string& script = {}) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         platform::htmlEscaped(title) + "</title><style>html,body{margin:0;font-family:sans-serif}" + style +
         "</style></head><body>" + body + (script.empty() ? "" : "<script>" + script + "</script>") +
         "</body></html>\n";
}

// A missing key and a key with an empty value look the same to the caller.
std::string param(const std::multimap<std::string, std::string>& params, const std::string& key) {
  auto found = params.find(key);
  return found == params.end() ? "" : found->second;
}

// The origin (scheme://host:port) of a URL, "" when it has none.
std::string originOf(const std::string& text) {
  auto url = platform::Url::parse(text);
  // Text that parses but has no host, such as a javascript: URL, counts as having no origin.
  if (!url || url->host().empty()) return {};
  std::string scheme = lower(url->scheme());
  // The default port is filled in so that a URL without a port compares equal to one that spells
  // it out: 443 for https, 80 for every other scheme.
  int port = url->port().value_or(scheme == "https" ? 443 : 80);
  return scheme + "://" + lower(url->host()) + ":" + std::to_string(port);
}

}  // namespace

WebPageTexts WebPageTexts::fromTable(const platform::Json& table) {
  WebPageTexts texts;
  // Entries that are missing, not strings or empty leave the default in place, so one bad entry
  // does not affect the other two.
  auto take = [&](const char* key, std::string& into) {
    auto found = table.find(key);
    if (found != table.end() && found->is_string() && !found->get<std::string>().empty()) into = found->get<std::string>();
  };
  if (table.is_object()) {
    take("appCode", texts.scheme);
    take("bridgePayAction", texts.payMessage);
    take("bridgeAccountPageAction", texts.subPageMessage);
  }
  return texts;
}

// With a repeated header the first one in the order received wins.
std::string WebRequestRecord::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (lower(n) == lower(name)) return v;
  return {};
}

// Tells a header sent with an empty value from one that was not sent, which header() cannot.
bool WebRequestRecord::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == lower(name); });
}

// Defined here so that the header can do with a forward declaration of the server class. The
// thread must be joined or detached before this object is destroyed, since destroying a joinable
// std::thread terminates the process.
struct WebPages::Foreign {
  httplib::Server http;
  std::thread thread;
  std::string baseUrl;
};

WebPages::WebPages(WebPageTexts texts) : texts_(std::move(texts)) {}

// Defined where Foreign is complete, as the unique_ptr member requires. Handlers installed on
// other servers hold a pointer to this object, and stop() does not stop those servers, so they
// must have finished with it before it is destroyed.
WebPages::~WebPages() { stop(); }

bool WebPages::isSecretHeader(const std::string& name) {
  std::string n = lower(name);
  // Matches parts of names, so it covers X-Session-Token and Set-Cookie, and also masks harmless
  // names that happen to contain a part, such as one with "design" in it.
  for (const char* part : {"token", "session", "auth", "cookie", "key", "password", "sign", "secret"})
    if (n.find(part) != std::string::npos) return true;
  return false;
}

std::string WebPages::maskSecret(const std::string& value) {
  // Below eight characters the last four would be more than half of the value, so only the length
  // shows: "short" becomes five stars, while "secret-token-1234" becomes ****1234.
  if (value.size() < 8) return std::string(value.size(), '*');
  return "****" + value.substr(value.size() - 4);
}

void WebPages::setPublisherBaseUrl(std::string baseUrl) {
  std::lock_guard<std::mutex> lock(mutex_);
  publisherBase_ = std::move(baseUrl);
}

// Empty again after stop(), which takes the foreign site out of the member.
std::string WebPages::foreignBaseUrl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return foreign_ ? foreign_->baseUrl : "";
}

// Returns a copy, so a caller can walk through it while handlers go on appending.
std::vector<WebRequestRecord> WebPages::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void WebPages::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

void WebPages::stop() {
  // The site is moved out under the lock but joined after it is released. Handlers take the same
  // mutex to log, so joining with it held could wait for a handler that waits for the lock.
  std::unique_ptr<Foreign> foreign;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second caller returns at once, even if the first is still joining the foreign thread.
    if (stopped_) return;
    stopped_ = true;
    foreign = std::move(foreign_);
  }
  // Must come before the join: the server's thread ends only when its handlers have returned, and
  // one held in /web/never would otherwise delay it for up to 120 seconds.
  released_.notify_all();
  if (foreign) {
    foreign->http.stop();
    if (foreign->thread.joinable()) foreign->thread.join();
  }
}

bool WebPages::startForeignSite(const std::string& host, std::string* error) {
  auto foreign = std::make_unique<Foreign>();
  foreign->http.set_tcp_nodelay(true);
  // The route is registered before the server listens, so no request can arrive while the handler
  // table is being changed.
  install(foreign->http, "foreign");
  // Binding on the calling thread makes the chosen port known, and a failure reportable, before
  // any thread exists.
  int port = foreign->http.bind_to_any_port(host);
  if (port <= 0) {
    if (error) *error = "the foreign site cannot listen on " + host;
    return false;
  }
  foreign->baseUrl = "http://" + host + ":" + std::to_string(port);
  // The thread keeps a plain pointer because the unique_ptr is moved into the member later; the
  // object itself stays where it is.
  Foreign* raw = foreign.get();
  foreign->thread = std::thread([raw] { raw->http.listen_after_bind(); });
  // A stop that comes before the thread listens is lost, and its join would wait for ever:
  // the site is handed over only once it listens.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!foreign->http.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!foreign->http.is_running()) {
    // Its thread may still come to listen, on this object: both are let go together.
    foreign->http.stop();
    // Detached because a joinable thread may not be destroyed. The object is then released without
    // being freed, since the thread may still use it.
    foreign->thread.detach();
    (void)foreign.release();
    if (error) *error = "the foreign site did not start on " + host;
    return false;
  }
  // Only from here on do foreignBaseUrl() and the redirect check know the site; a start that
  // failed leaves them unchanged.
  std::lock_guard<std::mutex> lock(mutex_);
  foreign_ = std::move(foreign);
  return true;
}

void WebPages::install(httplib::Server& http, const std::string& site) {
  // The pattern has no slash, so the name is a single path segment. The site label is copied into
  // the handler, while this object is captured by pointer and must outlive the server's requests.
  http.Get(R"(/web/([A-Za-z0-9_.\-]+))", [this, site](const httplib::Request& req, httplib::Response& res) {
    WebRequestRecord record;
    record.site = site;
    record.path = req.path;
    // Cut from the raw target, because the parsed parameters are already decoded and would not
    // show the query as it was sent.
    if (auto q = req.target.find('?'); q != std::string::npos) record.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers) {
      // The HTTP library adds these four entries itself; the client did not send them.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      record.headers.emplace_back(name, isSecretHeader(name) ? maskSecret(value) : value);
    }
    {
      // Logged before the name is looked at, so held, refused and unknown pages appear too. The
      // scope ends here because the branches below lock the same mutex, which is not recursive.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(record));
    }
    // Web views keep connections open between pages; closing each one lets the server
    // stop at once.
    res.set_header("Connection", "close");
    // A page answered from a cache would never reach the server and so would be missing from the
    // log.
    res.set_header("Cache-Control", "no-store");
    std::string name = req.matches[1].str();

    if (name == "never") {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waiting gives up the mutex, so logging and stop() can go on meanwhile. The predicate
      // covers spurious wake-ups and a stop that came first, in which case the wait ends at once.
      // The request keeps one of the server's worker threads until then.
      released_.wait_for(lock, std::chrono::seconds(120), [this] { return stopped_; });
      res.status = 503;
      return;
    }
    if (name == "redirect") {
      std::string to = param(req.params, "to");
      std::string origin = originOf(to);
      std::string publisher, foreign;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        publisher = originOf(publisherBase_);
        // Without a running foreign site its origin is empty, which leaves the publisher as the
        // only possible target.
        foreign = foreign_ ? originOf(foreign_->baseUrl) : "";
      }
      // Only to the two sites: the emulator is no open redirect.
      if (origin.empty() || (origin != publisher && origin != foreign)) {
        res.status = 400;
        res.set_content("redirect target must be on the publisher's or the foreign site", "text/plain; charset=utf-8");
        return;
      }
      // Sends the target as given, path and query included; the library's default status for this
      // is 302.
      res.set_redirect(to);
      return;
    }
    // For bridge and popup this is only a placeholder, replaced below.
    std::string body = page(name);
    if (name == "bridge") {
      std::string script;
      std::string post = param(req.params, "post");
      std::string text = param(req.params, "body");
      std::string navigate = param(req.params, "navigate");
      std::string open = param(req.params, "open");
      // Any other value of post, or none, sends no message; the navigation and the window.open
      // still happen if asked for.
      std::string message = post == "pay" ? texts_.payMessage : post == "subpage" ? texts_.subPageMessage : "";
      // The zero timeout runs the actions after the load handler has returned. Their order is
      // fixed: message, navigation, new window.
      script += "window.onload = function () { setTimeout(function () {";
      if (!message.empty())
        script += "window.webkit.messageHandlers[" + jsString(message) + "].postMessage(" + jsString(text) + ");";
      // Scheme and action are joined before quoting, so the whole URL is one string literal and a
      // quote in the query cannot end it.
      if (!navigate.empty()) script += "location.href = " + jsString(texts_.scheme + "://" + navigate) + ";";
      if (!open.empty()) script += "window.open(" + jsString(open) + ");";
      script += "}, 0); };";
      body = document("Bridge", "", "<p id=\"state\">bridge page on the " + platform::htmlEscaped(site) + " site</p>", script);
    } else if (name == "popup") {
      struct Size {
        const char* name;
        const char* width;
        const char* height;
        const char* colour;
      };
      static const Size sizes[] = {{"small", "200px", "150px", "#2e7d32"},
                                   {"medium", "300px", "400px", "#1565c0"},
                                   {"large", "360px", "640px", "#6a1b9a"},
                                   {"full", "100vw", "100vh", "#c62828"}};
      std::string wanted = param(req.params, "size");
      // A missing or unknown size falls back to medium. Only text from the table reaches the page,
      // never the query's own value, so nothing from the query needs escaping here.
      const Size* size = &sizes[1];
      for (const auto& s : sizes)
        if (wanted == s.name) size = &s;
      body = document("Popup " + std::string(size->name),
                      "body{background:transparent}#card{width:" + std::string(size->width) +
                          ";height:" + size->height + ";background:" + size->colour +
                          ";color:#fff;display:flex;align-items:center;justify-content:center}",
                      "<div id=\"card\">" + std::string(size->name) + " popup <a style=\"color:#fff\" href=\"" +
                          platform::htmlEscaped(texts_.scheme) + "://close\">close</a></div>");
    }
    // Relies on page() giving an empty string for unknown names.
    if (body.empty()) {
      res.status = 404;
      res.set_content("no such page", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(body, "text/html; charset=utf-8");
  });
}

std::string WebPages::page(const std::string& name) const {
  // These are JavaScript literals, quotes included. Inside an onclick attribute they must also be
  // HTML-escaped, since the browser decodes the attribute before it runs the code. Inside a script
  // element entities are not decoded, so there the literal goes in as it is.
  const std::string pay = jsString(texts_.payMessage);
  const std::string sub = jsString(texts_.subPageMessage);
  const std::string scheme = platform::htmlEscaped(texts_.scheme);
  if (name == "usercentre") {
    // The page's functions write through textContent, so a user name that contains markup is shown
    // as text. Profile posts a plain string, while Buy posts its order as JSON text.
    return document(
        "User centre",
        "body{background:#fafafa}h1{font-size:20px;margin:12px}a,button{display:block;margin:12px;font-size:16px}",
        "<h1>User centre</h1>"
        "<p id=\"token\"></p><p id=\"account\"></p>"
        "<a id=\"close\" href=\"" + scheme + "://close\">Close</a>"
        "<a id=\"logout\" href=\"" + scheme + "://confirmlogout\">Log out</a>"
        "<a id=\"switch\" href=\"" + scheme + "://switchaccount\">Switch account</a>"
        "<button id=\"profile\" onclick=\"window.webkit.messageHandlers[" + platform::htmlEscaped(sub) +
            "].postMessage('profile')\">Profile</button>"
        "<button id=\"buy\" onclick=\"window.webkit.messageHandlers[" + platform::htmlEscaped(pay) +
            "].postMessage(JSON.stringify({orderId: 'web-1', productId: 'gems_100', amount: 100}))\">Buy</button>",
        // The answers the SDK evaluates in the page.
        "function onToken(t) { document.getElementById('token').textContent = t ? 'signed in' : 'signed out'; }"
        "function onAccountInfo(info) { document.getElementById('account').textContent = "
        "info && info.account ? String(info.account.userName || '') : ''; }"
        "function onUserCentreUrl(u) {} function onScreenshotSaved(ok) {}");
  }
  if (name == "agreement.html" || name == "privacy.html") {
    bool agreement = name == "agreement.html";
    const std::string title = agreement ? "User agreement" : "Privacy policy";
    // Appended piece by piece: gcc 12 at -O2 sees a false out-of-bounds copy in a chain of
    // operator+ on temporaries here.
    std::string body = "<h1>";
    body.append(title).append("</h1><p>This document stands for the publisher's ");
    body.append(agreement ? "terms of use" : "privacy policy");
    body.append(
        ". It is served by the publisher emulator for the agreement screen.</p>"
        "<p>Section 1. The player may use the game as the publisher allows.</p>"
        "<p>Section 2. The publisher keeps the data it needs to run the player's account.</p>");
    return document(title,
                    "body{padding:12px;background:#fff;color:#333}h1{font-size:20px}p{font-size:15px;line-height:1.4}",
                    body);
  }
  if (name == "dialogs") {
    // Each dialog blocks the script until it is dismissed, so the posts come in a fixed order: the
    // text 'after alert', then a boolean from confirm, then a string from prompt, or null if it
    // was cancelled.
    return document("Dialogs", "", "<p>dialogs</p>",
                    "var h = window.webkit.messageHandlers[" + sub + "];"
                    "window.onload = function () { setTimeout(function () {"
                    "alert('hello'); h.postMessage('after alert');"
                    "h.postMessage(confirm('sure?')); h.postMessage(prompt('name?', 'default'));"
                    "}, 0); };");
  }
  if (name == "foreign") {
    return document("Foreign site", "body{background:#fff3e0}", "<h1>A foreign site</h1>");
  }
  // Built from the query by the route: a placeholder that is never empty.
  if (name == "bridge" || name == "popup") return " ";
  // The route turns this into a 404. A new page built by the route needs its name in the line
  // above, or this result answers for it unless the route replaces the body.
  return {};
}

}  // namespace server

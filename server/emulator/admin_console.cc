/*
 * Serves the console's page and masks credentials in recorded exchanges. The page is compiled in
 * as a string, which installAdminConsole() hands out under two paths. maskCredentials() is
 * independent of it: it copies a JSON value recursively, and namesCredential() decides by each
 * member's name whether masked() replaces the value.
 */
#include "server/emulator/admin_console.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "sdk/net/credential_filter.h"

namespace server {
namespace {

constexpr const char kPage[] =
#include "server/emulator/admin_console_page.inc"
    ;

bool fromLoopback(const httplib::Request& req) {
  const std::string& a = req.remote_addr;
  return a == "127.0.0.1" || a == "::1" || a == "::ffff:127.0.0.1" || a.rfind("127.", 0) == 0;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The filter comes first, so a key it lists is masked even if it ends in "valid". That exemption
// must precede the search, because "signaturevalid" contains "signature".
bool namesCredential(std::string_view key, const sdk::CredentialFilter& filter) {
  if (filter.isCredentialKey(key)) return true;
  const std::string k = lowered(key);
  if (k.ends_with("valid")) return false;  // "signatureValid": a verdict, not a secret
  for (const char* part : {"password", "token", "nonce", "secret", "signature"})
    if (k.find(part) != std::string::npos) return true;
  return false;
}

platform::Json masked(const platform::Json& value) {
  if (value.is_null()) return value;
  if (value.is_string()) return "<masked: " + std::to_string(value.get_ref<const std::string&>().size()) + " characters>";
  return "<masked>";
}

}  // namespace

// kPage is an array, so sizeof gives its length including the closing zero byte, which is left out
// here.
std::string_view adminConsolePage() { return {kPage, sizeof(kPage) - 1}; }

platform::Json maskCredentials(const platform::Json& value, const sdk::CredentialFilter& filter) {
  if (value.is_object()) {
    platform::Json out = platform::Json::object();
    // A credential member is replaced whole: {"token": {"a": 1}} becomes {"token": "<masked>"}.
    // Other members are descended into, so {"items": [{"token": "abc"}]} keeps its shape and holds
    // "<masked: 3 characters>".
    for (auto it = value.begin(); it != value.end(); ++it)
      out[it.key()] = namesCredential(it.key(), filter) ? masked(it.value()) : maskCredentials(it.value(), filter);
    return out;
  }
  if (value.is_array()) {
    platform::Json out = platform::Json::array();
    for (const platform::Json& item : value) out.push_back(maskCredentials(item, filter));
    return out;
  }
  return value;
}

void installAdminConsole(httplib::Server& http) {
  // Checks the caller itself, because these routes are registered without the guarded() wrapper of
  // the other admin endpoints.
  auto page = [](const httplib::Request& req, httplib::Response& res) {
    if (!fromLoopback(req)) {
      res.status = 403;
      res.set_content("the admin interface answers loopback callers only\n", "text/plain; charset=utf-8");
      return;
    }
    res.status = 200;
    // The page runs its own inline script and talks to this origin only.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                   "img-src 'self' data:; form-action 'none'; frame-ancestors 'none'; base-uri 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(adminConsolePage()), "text/html; charset=utf-8");
  };
  http.Get("/admin", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/admin/"); });
  http.Get("/admin/", page);
  http.Get("/admin/console", page);
}

}  // namespace server

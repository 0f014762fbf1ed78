#pragma once
// The emulator's console: one web page under /admin/ (accounts, orders with their receipts
// and credits, the request log with credentials masked, the fault queue with a form to add
// a fault, a form to publish a channel message, the scenario in force), plain HTML with a
// little script over the admin interface, no outside asset. Loopback callers only, like
// the rest of /admin/.

#include <string_view>

#include "platform/foundation/json.h"

namespace httplib {
class Server;
}

namespace sdk {
class CredentialFilter;
}

namespace server {

// GET /admin/ and /admin/console: the page.
void installAdminConsole(httplib::Server& http);

// The page's HTML.
std::string_view adminConsolePage();

// A copy of `value` in which every member that the SDK's credential filter names (the
// string table's credential keys: passwords, tokens, nonces, verification codes, signing
// keys) or whose name marks one (it holds "password", "token", "nonce", "secret" or
// "signature"), at any depth, has its value replaced by "<masked: N characters>" (texts)
// or "<masked>" (other values; null stays null). For showing requests and answers
// without their secrets.
platform::Json maskCredentials(const platform::Json& value, const sdk::CredentialFilter& filter);

}  // namespace server

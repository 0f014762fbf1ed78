#pragma once
// The account operations: guest quick login with a server-issued password, registration
// with unique names, password and token logins, verification codes, phone login (a
// phone bound to several accounts answers the list first; the chosen account then logs
// in with the same code), password reset and change, phone binding, Facebook, VK and
// partner sign-in and the Facebook and VK bindings. Their admin endpoints list the
// accounts and the codes sent, make a session token stale and register the tokens the
// stand-in sign-in services issued. See server/README.md.

namespace server {

class OperationRegistry;

void registerAccountOperations(OperationRegistry& registry);

}  // namespace server

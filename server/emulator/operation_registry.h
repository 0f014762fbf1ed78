#pragma once
// Which handler answers which operation, plus what the operations add around the
// emulator: their storage tables and their admin endpoints. Every operation lives in a
// file of its own under server/operations/ with a register<Name>Operations function that
// builtin_operations.cc calls.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/json.h"

namespace server {

class EmulatorState;
struct OperationContext;

// Answers one decoded, signature-checked request with the answer object to send.
using OperationHandler = std::function<platform::Json(OperationContext& context)>;

struct AdminRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  platform::Json body;  // the parsed JSON body (null when there is none)
};
struct AdminResponse {
  int status = 200;
  platform::Json body = platform::Json::object();  // sent as plain JSON
};
using AdminHandler = std::function<AdminResponse(const AdminRequest& request, EmulatorState& state)>;

// A page for people (a browser or the game's web view), answered to any caller.
struct PageRequest {
  std::string method;
  std::string path;
  std::vector<std::string> captures;             // the path pattern's groups
  std::map<std::string, std::string> parameters;  // query and form parameters
};
struct PageResponse {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::string body;
};
using PageHandler = std::function<PageResponse(const PageRequest& request, EmulatorState& state)>;

class OperationRegistry {
 public:
  // The start-up operation's name (its path is the init path).
  static constexpr const char* kStartup = "init";

  // `operation`: kStartup or a UrlSet field name ("quickLoginUrl"). A later handler for
  // the same operation replaces the earlier one.
  void add(const std::string& operation, OperationHandler handler);
  const OperationHandler* find(const std::string& operation) const;
  std::vector<std::string> operations() const;

  // An operation's table: created when the emulator starts, emptied by a reset (see
  // EmulatorStorage::addTable; both texts are constant SQL of the operation's own).
  void addTable(const char* createSql, const char* clearSql);
  struct Table {
    const char* createSql;
    const char* clearSql;
  };
  const std::vector<Table>& tables() const { return tables_; }

  // An extra admin endpoint; `path` starts with "/admin/". Loopback callers only, like
  // every admin endpoint.
  void addAdminRoute(const std::string& method, const std::string& path, AdminHandler handler);
  struct AdminRoute {
    std::string method;
    std::string path;
    AdminHandler handler;
  };
  const std::vector<AdminRoute>& adminRoutes() const { return adminRoutes_; }

  // A page route: `pattern` is a regular expression of the whole path (its groups become
  // PageRequest::captures); GET or POST. Handlers run under the emulator's lock.
  void addPageRoute(const std::string& method, const std::string& pattern, PageHandler handler);
  struct PageRoute {
    std::string method;
    std::string pattern;
    PageHandler handler;
  };
  const std::vector<PageRoute>& pageRoutes() const { return pageRoutes_; }

 private:
  std::map<std::string, OperationHandler> handlers_;
  std::vector<Table> tables_;
  std::vector<AdminRoute> adminRoutes_;
  std::vector<PageRoute> pageRoutes_;
};

}  // namespace server

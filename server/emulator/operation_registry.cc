/*
 * Collects handlers, tables and routes for the emulator to look up; handlers are keyed by
 * operation name, while tables and routes are plain lists that keep registration order and any
 * duplicates.
 */
#include "server/emulator/operation_registry.h"

namespace server {

void OperationRegistry::add(const std::string& operation, OperationHandler handler) {
  handlers_[operation] = std::move(handler);
}

// The pointer refers into the map and stays valid when other operations are added; adding the same
// operation again changes the handler behind it.
const OperationHandler* OperationRegistry::find(const std::string& operation) const {
  auto it = handlers_.find(operation);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> OperationRegistry::operations() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : handlers_) names.push_back(name);
  return names;
}

void OperationRegistry::addTable(const char* createSql, const char* clearSql) { tables_.push_back({createSql, clearSql}); }

void OperationRegistry::addAdminRoute(const std::string& method, const std::string& path, AdminHandler handler) {
  adminRoutes_.push_back({method, path, std::move(handler)});
}

void OperationRegistry::addPageRoute(const std::string& method, const std::string& pattern, PageHandler handler) {
  pageRoutes_.push_back({method, pattern, std::move(handler)});
}

}  // namespace server

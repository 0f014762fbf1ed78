#include "server/operations/order_operations.h"

#include "platform/foundation/sqlite_database.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/operations/account_rules.h"
#include "server/operations/request_fields.h"

namespace server {
namespace {

using platform::Json;

constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS orders (order_id TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
    " alternate INTEGER NOT NULL, params TEXT NOT NULL, queries INTEGER NOT NULL,"
    " pending_queries INTEGER NOT NULL, final_status INTEGER NOT NULL, created_ms INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS receipts (sequence INTEGER PRIMARY KEY AUTOINCREMENT, order_id TEXT NOT NULL,"
    " user_id TEXT NOT NULL, params TEXT NOT NULL, time_ms INTEGER NOT NULL);";
constexpr const char* kClearTables = "DELETE FROM orders; DELETE FROM receipts;";

// Order status values of the query's answer.
constexpr std::int64_t kPending = 0;
constexpr std::int64_t kPaid = 1;
constexpr std::int64_t kFailed = -1;

std::int64_t nowMs() { return static_cast<std::int64_t>(EmulatorState::now() * 1000.0); }

Json withoutEnvelope(const OperationContext& c) {
  Json payload = c.body;
  payload.erase(c.state.table().timestampKey());
  payload.erase(c.state.table().dataKey());
  return payload;
}

// The scenario's "orders" section: how a new order settles.
struct OrderPlan {
  std::int64_t pendingQueries = 0;  // -1: pending for ever
  std::int64_t finalStatus = kPaid;
  std::string problem;
};

OrderPlan planOf(const Json& section) {
  OrderPlan plan;
  if (!section.is_object()) return plan;
  if (section.contains("status")) {
    const Json& s = section["status"];
    if (s == "paid") plan.finalStatus = kPaid;
    else if (s == "failed") plan.finalStatus = kFailed;
    else if (s == "pending") plan.pendingQueries = -1;
    else plan.problem = "orders.status must be \"paid\", \"failed\" or \"pending\"";
  }
  if (section.contains("pendingQueries")) {
    const Json& n = section["pendingQueries"];
    if (n.is_number_integer() && n.get<std::int64_t>() >= -1) plan.pendingQueries = n.get<std::int64_t>();
    else plan.problem = "orders.pendingQueries must be a whole number, -1 for pending for ever";
  }
  return plan;
}

// The scenario's member names of a model (or its field names), through the string
// table's key map when it has one.
Json mapped(const EmulatorState& state, const char* keyMap, const Json& fields) {
  if (!fields.is_object()) return fields;
  Json out = Json::object();
  for (auto it = fields.begin(); it != fields.end(); ++it) out[wireName(state, keyMap, it.key())] = it.value();
  return out;
}

Json createOrder(OperationContext& c, bool alternate) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  const Json& section = c.state.scenario().section("orders");
  OrderPlan plan = planOf(section);
  if (!plan.problem.empty()) return c.state.refusal("Scenario error: " + plan.problem);
  if (section.is_object() && section.contains("channels") && !section["channels"].is_array())
    return c.state.refusal("Scenario error: orders.channels must be a list of PayChannel dictionaries");

  platform::SqliteDatabase& db = c.state.storage().database();
  platform::SqliteStatement* count = db.statement("SELECT COUNT(*) FROM orders");
  if (!count || count->step() != platform::SqliteStatement::Step::row)
    return c.state.refusal("Internal error: the emulator database cannot be read");
  const std::string orderId = "GS" + std::to_string(100001 + count->columnInt64(0)) + randomDigits(4);
  platform::SqliteStatement* insert = db.statement(
      "INSERT INTO orders (order_id, user_id, alternate, params, queries, pending_queries, final_status, created_ms)"
      " VALUES (?, ?, ?, ?, 0, ?, ?, ?)");
  if (!insert) return c.state.refusal("Internal error: the emulator database cannot be written");
  insert->bindText(1, orderId);
  insert->bindText(2, session.account->userId);
  insert->bindInt64(3, alternate ? 1 : 0);
  insert->bindText(4, platform::toJsonText(withoutEnvelope(c)));
  insert->bindInt64(5, plan.pendingQueries);
  insert->bindInt64(6, plan.finalStatus);
  insert->bindInt64(7, nowMs());
  if (insert->run()) return c.state.refusal("Internal error: the order could not be stored");

  Json order = Json::object();
  if (section.is_object() && section.contains("order")) order = mapped(c.state, "createdOrderKeyMap", section["order"]);
  order[wireName(c.state, "createdOrderKeyMap", "orderId")] = orderId;
  const std::string currencyKey = wireName(c.state, "createdOrderKeyMap", "currency");
  if (!order.contains(currencyKey))
    order[currencyKey] = section.is_object() && section.contains("currency") ? section["currency"] : Json("USD");
  Json channels = Json::array();
  if (section.is_object() && section.contains("channels"))
    for (const Json& channel : section["channels"]) channels.push_back(mapped(c.state, "payChannelKeyMap", channel));
  order[wireName(c.state, "createdOrderKeyMap", "channels")] = std::move(channels);
  c.state.log("order " + orderId + " created for " + session.account->name);
  return c.state.success(std::move(order));
}

Json queryOrder(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  RequestFields request(c.state, c.body);
  RequestFields order(c.state, request.object(t.orderKey()), "the order object");
  if (!request.ok()) return request.refusal();
  const std::string orderId = order.required(t.idKey());
  if (!order.ok()) return order.refusal();

  platform::SqliteDatabase& db = c.state.storage().database();
  platform::SqliteStatement* select =
      db.statement("SELECT user_id, queries, pending_queries, final_status FROM orders WHERE order_id = ?");
  if (!select) return c.state.refusal("Internal error: the emulator database cannot be read");
  select->bindText(1, orderId);
  if (select->step() != platform::SqliteStatement::Step::row) return c.state.refusal("Unknown order " + orderId);
  if (select->columnText(0) != session.account->userId)
    return c.state.refusal("The order " + orderId + " belongs to another account");
  const std::int64_t queries = select->columnInt64(1) + 1;
  const std::int64_t pending = select->columnInt64(2);
  const std::int64_t status = pending < 0 || queries <= pending ? kPending : select->columnInt64(3);
  platform::SqliteStatement* update = db.statement("UPDATE orders SET queries = ? WHERE order_id = ?");
  if (update) {
    update->bindInt64(1, queries);
    update->bindText(2, orderId);
    update->run();
  }
  Json state{{t.idKey(), orderId}, {t.orderStatusKey(), status}};
  Json answer = c.state.success(state);
  answer[t.orderKey()] = std::move(state);
  return answer;
}

Json verifyReceipt(OperationContext& c) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  Json params = withoutEnvelope(c);
  const std::string orderKey = wireName(c.state, "receiptCheckRequestKeyMap", "orderId");
  const std::string orderId = params.contains(orderKey) && params[orderKey].is_string() ? params[orderKey].get<std::string>() : "";
  platform::SqliteStatement* insert = c.state.storage().database().statement(
      "INSERT INTO receipts (order_id, user_id, params, time_ms) VALUES (?, ?, ?, ?)");
  if (!insert) return c.state.refusal("Internal error: the emulator database cannot be written");
  insert->bindText(1, orderId);
  insert->bindText(2, session.account->userId);
  insert->bindText(3, platform::toJsonText(params));
  insert->bindInt64(4, nowMs());
  if (insert->run()) return c.state.refusal("Internal error: the receipt could not be stored");
  c.state.log("receipt for order " + (orderId.empty() ? std::string("(none)") : orderId) + " recorded and accepted");
  return c.state.success();
}

AdminResponse listOrders(const AdminRequest&, EmulatorState& state) {
  platform::SqliteDatabase& db = state.storage().database();
  Json orders = Json::array();
  if (platform::SqliteStatement* s = db.statement(
          "SELECT order_id, user_id, alternate, params, queries, pending_queries, final_status, created_ms FROM orders"
          " ORDER BY created_ms, rowid")) {
    while (s->step() == platform::SqliteStatement::Step::row)
      orders.push_back(Json{{"orderId", s->columnText(0)},
                            {"userId", s->columnText(1)},
                            {"alternate", s->columnInt64(2) != 0},
                            {"params", platform::parseJson(s->columnText(3)).value_or(Json())},
                            {"queries", s->columnInt64(4)},
                            {"pendingQueries", s->columnInt64(5)},
                            {"finalStatus", s->columnInt64(6)},
                            {"created", static_cast<double>(s->columnInt64(7)) / 1000.0},
                            {"receipts", Json::array()}});
  }
  Json receipts = Json::array();
  if (platform::SqliteStatement* s =
          db.statement("SELECT sequence, order_id, user_id, params, time_ms FROM receipts ORDER BY sequence")) {
    while (s->step() == platform::SqliteStatement::Step::row) {
      Json receipt{{"sequence", s->columnInt64(0)},
                   {"orderId", s->columnText(1)},
                   {"userId", s->columnText(2)},
                   {"params", platform::parseJson(s->columnText(3)).value_or(Json())},
                   {"time", static_cast<double>(s->columnInt64(4)) / 1000.0}};
      for (Json& order : orders)
        if (order["orderId"] == receipt["orderId"]) order["receipts"].push_back(receipt);
      receipts.push_back(std::move(receipt));
    }
  }
  AdminResponse response;
  response.body = Json{{"orders", std::move(orders)}, {"receipts", std::move(receipts)}};
  return response;
}

// POST /admin/orders/settle {"orderId": ..., "status": "paid" | "failed" | "pending"}.
AdminResponse settleOrder(const AdminRequest& request, EmulatorState& state) {
  const Json& body = request.body;
  AdminResponse response;
  std::optional<std::int64_t> status;
  if (body.is_object() && body.contains("status")) {
    if (body["status"] == "paid") status = kPaid;
    else if (body["status"] == "failed") status = kFailed;
    else if (body["status"] == "pending") status = kPending;
  }
  if (!body.is_object() || !body.contains("orderId") || !body["orderId"].is_string() || !status) {
    response.status = 400;
    response.body = Json{{"error", R"(expected {"orderId": "<id>", "status": "paid" | "failed" | "pending"})"}};
    return response;
  }
  platform::SqliteStatement* update = state.storage().database().statement(
      "UPDATE orders SET pending_queries = ?, final_status = ? WHERE order_id = ?");
  if (update) {
    update->bindInt64(1, *status == kPending ? -1 : 0);
    update->bindInt64(2, *status == kPending ? kPaid : *status);
    update->bindText(3, body["orderId"].get<std::string>());
  }
  if (!update || update->run() || state.storage().database().changes() == 0) {
    response.status = 404;
    response.body = Json{{"error", "no such order"}};
    return response;
  }
  response.body = Json{{"ok", true}};
  return response;
}

}  // namespace

void registerOrderOperations(OperationRegistry& registry) {
  registry.addTable(kCreateTables, kClearTables);
  registry.add("orderUrl", [](OperationContext& c) { return createOrder(c, false); });
  registry.add("alternateOrderUrl", [](OperationContext& c) { return createOrder(c, true); });
  registry.add("orderStatusUrl", queryOrder);
  registry.add("alternateOrderStatusUrl", queryOrder);
  registry.add("receiptUrl", verifyReceipt);
  registry.addAdminRoute("GET", "/admin/orders", listOrders);
  registry.addAdminRoute("POST", "/admin/orders/settle", settleOrder);
}

}  // namespace server

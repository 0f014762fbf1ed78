/*
 * Takes an order from its creation through status queries to its credit. createOrder prices a
 * product from the store's catalogue and stores the order with the plan read from the scenario;
 * queryOrder counts each poll and answers the status for that count; verifyReceipt credits the
 * order when a store receipt matches it. What one request leaves for the next is in the payment
 * ledger, looked up by order id. The admin route settleOrder rewrites the stored plan and can
 * credit an order without a receipt.
 */
#include "server/operations/order_operations.h"

#include "platform/foundation/sqlite_database.h"
#include "platform/storekit/receipt.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/emulator/store_catalogue.h"
#include "server/operations/account_rules.h"
#include "server/operations/payment_ledger.h"
#include "server/operations/payment_page.h"
#include "server/operations/request_fields.h"

namespace server {
namespace {

using platform::Json;

// Works on a copy, so the request keeps its envelope. The member under dataKey carries the session
// token, which this keeps out of the payload stored with orders and receipts.
Json withoutEnvelope(const OperationContext& c) {
  Json payload = c.body;
  payload.erase(c.state.table().timestampKey());
  payload.erase(c.state.table().dataKey());
  return payload;
}

// The scenario's "orders" section: how a new order settles.
struct OrderPlan {
  // The default of 0 together with fails = false is the plan of a scenario that says nothing about
  // orders.
  std::int64_t pendingQueries = 0;  // -1: pending for ever
  bool fails = false;
  std::string problem;
};

// A wrong value does not stop the reading; it leaves a message in problem, which the caller must
// test before using the plan. {"status": "failed", "pendingQueries": 3} gives an order that fails,
// with 3 pending queries.
OrderPlan planOf(const Json& section) {
  OrderPlan plan;
  if (!section.is_object()) return plan;
  if (section.contains("status")) {
    const Json& s = section["status"];
    if (s == "paid") plan.fails = false;
    else if (s == "failed") plan.fails = true;
    else if (s == "pending") plan.pendingQueries = -1;
    else plan.problem = "orders.status must be \"paid\", \"failed\" or \"pending\"";
  }
  // A status of "pending" has already set -1 and fails this test, so it wins over whatever
  // pendingQueries says.
  if (section.contains("pendingQueries") && plan.pendingQueries >= 0) {
    const Json& n = section["pendingQueries"];
    // The number must be written as an integer: 2 is taken, 2.0 is reported as a problem.
    if (n.is_number_integer() && n.get<std::int64_t>() >= -1) plan.pendingQueries = n.get<std::int64_t>();
    else plan.problem = "orders.pendingQueries must be a whole number, -1 for pending for ever";
  }
  return plan;
}

// The scenario's member names of a model (or its field names), through the string
// table's key map when it has one.
Json mapped(const EmulatorState& state, const char* keyMap, const Json& fields) {
  // A channel entry that is not a dictionary passes through as it is.
  if (!fields.is_object()) return fields;
  Json out = Json::object();
  for (auto it = fields.begin(); it != fields.end(); ++it) out[wireName(state, keyMap, it.key())] = it.value();
  return out;
}

// "{orderId}" in a channel's texts (a web channel's payUrl) becomes the order number.
Json withOrderId(Json value, const std::string& orderId) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    // The 9 is the length of "{orderId}". The search resumes behind the inserted number, so
    // inserted text is not scanned again.
    for (std::size_t at = text.find("{orderId}"); at != std::string::npos; at = text.find("{orderId}", at + orderId.size()))
      text.replace(at, 9, orderId);
    return text;
  }
  if (value.is_object() || value.is_array())
    for (Json& member : value) member = withOrderId(std::move(member), orderId);
  return value;
}

// The alternate flag only goes into the stored order; pricing, plan and answer are the same for
// both endpoints.
Json createOrder(OperationContext& c, bool alternate) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  const Json& section = c.state.scenario().section("orders");
  OrderPlan plan = planOf(section);
  // Scenario mistakes are refused before anything is written, so they leave no order behind.
  if (!plan.problem.empty()) return c.state.refusal("Scenario error: " + plan.problem);
  if (section.is_object() && section.contains("channels") && !section["channels"].is_array())
    return c.state.refusal("Scenario error: orders.channels must be a list of PayChannel dictionaries");

  // The order is priced from the store's catalogue, whatever amount the game names.
  RequestFields request(c.state, c.body);
  const std::string productKey = wireName(c.state, "payInfoKeyMap", "productId");
  const std::string productId = request.required(productKey);
  if (!request.ok()) return request.refusal();
  const StoreProduct* product = c.state.storeCatalogue().find(productId);
  if (!product) return c.state.refusal("Unknown product " + productId + ": the store sells no such product");

  platform::SqliteDatabase& db = c.state.storage().database();
  platform::SqliteStatement* count = db.statement("SELECT COUNT(*) FROM payment_orders");
  if (!count || count->step() != platform::SqliteStatement::Step::row)
    return c.state.refusal("Internal error: the emulator database cannot be read");
  LedgerOrder order;
  // With no orders stored the number starts with GS100001, with one stored GS100002, followed by
  // the random digits. The count has to be read before the reset below, since a column value
  // belongs to the current row.
  order.orderId = "GS" + std::to_string(100001 + count->columnInt64(0)) + randomDigits(4);
  // Ends the read on the table before insertOrder writes to it.
  count->reset();
  order.userId = session.account->userId;
  order.productId = product->productId;
  order.price = product->price;
  order.currency = product->currency;
  order.pendingQueries = plan.pendingQueries;
  order.fails = plan.fails;
  // Stored before the answer is built, so the client is never given the number of an order the
  // ledger lacks.
  if (!insertOrder(c.state, order, alternate, withoutEnvelope(c)))
    return c.state.refusal("Internal error: the order could not be stored");

  Json answer = Json::object();
  // The scenario's own order fields form the base of the answer. The order id and the channels are
  // always set over them, while price and currency are filled in only where the scenario left them
  // out.
  if (section.is_object() && section.contains("order")) answer = mapped(c.state, "createdOrderKeyMap", section["order"]);
  answer[wireName(c.state, "createdOrderKeyMap", "orderId")] = order.orderId;
  const std::string currencyKey = wireName(c.state, "createdOrderKeyMap", "currency");
  // The first found counts: the order fields, then orders.currency, then the product's currency.
  // This shapes the answer only; the ledger keeps the catalogue's values, and verifyReceipt
  // compares with those.
  if (!answer.contains(currencyKey))
    answer[currencyKey] = section.is_object() && section.contains("currency") ? section["currency"] : Json(order.currency);
  const std::string priceKey = wireName(c.state, "createdOrderKeyMap", "price");
  if (!answer.contains(priceKey)) answer[priceKey] = order.price;
  // Sent even when the scenario has no channels, as an empty list.
  Json channels = Json::array();
  if (section.is_object() && section.contains("channels"))
    for (const Json& channel : section["channels"])
      channels.push_back(withOrderId(mapped(c.state, "payChannelKeyMap", channel), order.orderId));
  answer[wireName(c.state, "createdOrderKeyMap", "channels")] = std::move(channels);
  c.state.log("order " + order.orderId + " created for " + session.account->name + ": " + order.productId + " at " +
              order.price + " " + order.currency);
  return c.state.success(std::move(answer));
}

// The answer carries the status under dataKey only, where the SDK reads it.
Json queryOrder(OperationContext& c) {
  const sdk::NetStrings& t = c.state.table();
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  RequestFields request(c.state, c.body);
  // The order id sits in a nested object, so the outer request is checked first and the id is then
  // read with its own error report.
  RequestFields orderFields(c.state, request.object(t.orderKey()), "the order object");
  if (!request.ok()) return request.refusal();
  const std::string orderId = orderFields.required(t.idKey());
  if (!orderFields.ok()) return orderFields.refusal();

  // findOrder returns no order both when there is none and when the read failed; the flag tells
  // the two apart.
  bool readFailed = false;
  std::optional<LedgerOrder> order = findOrder(c.state, orderId, &readFailed);
  if (readFailed) return c.state.refusal("Internal error: the emulator database cannot be read");
  if (!order) return c.state.refusal("Unknown order " + orderId);
  if (order->userId != session.account->userId)
    return c.state.refusal("The order " + orderId + " belongs to another account");
  // The present query is counted before the status is worked out, so the first poll is judged with
  // queries = 1. Polls refused above do not count.
  order->queries += 1;
  // If the count cannot be stored the query is refused, since a status answered now would rest on
  // a count the next poll does not see.
  if (!setQueries(c.state, orderId, order->queries))
    return c.state.refusal("Internal error: the emulator database cannot be written");
  return c.state.success(Json{{t.idKey(), orderId}, {t.orderStatusKey(), answeredStatus(*order)}});
}

// Credits an order once its store receipt holds: signed with the store's key, naming
// the transaction, for the order's product at its price, for the player's own order.
Json verifyReceipt(OperationContext& c) {
  Session session = checkSession(c);
  if (!session.account) return session.refusal;
  const std::string userId = session.account->userId;
  const Json params = withoutEnvelope(c);
  // All three fields are read before the first check, so that a refusal can be recorded with
  // whatever the client did send.
  RequestFields request(c.state, c.body);
  const std::string orderId = request.required(wireName(c.state, "receiptCheckRequestKeyMap", "orderId"));
  const std::string receiptText = request.required(wireName(c.state, "receiptCheckRequestKeyMap", "receipt"));
  const std::string transactionId = request.required(wireName(c.state, "receiptCheckRequestKeyMap", "transactionId"));
  // Every refusal after the session check goes through here, which leaves it in the ledger with
  // its reason as well as in the log.
  auto refuse = [&](const std::string& message) {
    recordReceipt(c.state, orderId, userId, transactionId, params, message);
    c.state.log("receipt for order " + (orderId.empty() ? std::string("(none)") : orderId) + " refused: " + message);
    return c.state.refusal(message);
  };
  if (!request.ok()) return refuse(request.problem());

  bool readFailed = false;
  std::optional<LedgerOrder> order = findOrder(c.state, orderId, &readFailed);
  if (readFailed) return refuse("Internal error: the emulator database cannot be read");
  if (!order) return refuse("Unknown order " + orderId);
  if (order->userId != userId) return refuse("The order " + orderId + " belongs to another account");

  platform::storekit::DecodedReceipt decoded =
      platform::storekit::decodeReceipt(receiptText, c.state.receiptSigningKey());
  // Nothing in the receipt is looked at until decoding with the signing key has succeeded;
  // otherwise the fault becomes the reason.
  if (!decoded.receipt)
    return refuse(std::string("Receipt refused: ") + platform::storekit::receiptFaultText(decoded.fault));
  // The transaction is looked up by the id the client named, and the product and price checks
  // below apply to that one alone.
  const platform::storekit::ReceiptTransaction* paid = decoded.receipt->find(transactionId);
  if (!paid) return refuse("Receipt refused: transaction " + transactionId + " is not in the receipt");
  if (paid->productId != order->productId)
    return refuse("Receipt refused: transaction " + transactionId + " bought " + paid->productId + ", order " +
                  orderId + " is for " + order->productId);
  // Both prices go through canonicalPrice so that they are compared in one form; the currencies
  // must match exactly as written.
  if (canonicalPrice(paid->price) != canonicalPrice(order->price) || paid->currency != order->currency)
    return refuse("Receipt refused: transaction " + transactionId + " paid " + paid->price + " " + paid->currency +
                  ", order " + orderId + " costs " + order->price + " " + order->currency);

  // An order credited earlier is not a refusal: the client gets a success with credited = false,
  // so sending a receipt again does no harm to the answer.
  CreditOutcome outcome = creditOrder(c.state, *order, CreditSource::store, transactionId);
  if (outcome.kind == CreditOutcome::Kind::refused) return refuse(outcome.message);
  const bool credited = outcome.kind == CreditOutcome::Kind::credited;
  // The empty message marks the receipt as accepted; it is recorded only after the credit went
  // through.
  recordReceipt(c.state, orderId, userId, transactionId, params, {});
  c.state.log("receipt for order " + orderId + " accepted" + (credited ? "" : " (already credited)"));
  return c.state.success(Json{{"orderId", orderId}, {"transactionId", transactionId}, {"credited", credited}});
}

AdminResponse listOrders(const AdminRequest&, EmulatorState& state) { return AdminResponse{200, ledgerListing(state)}; }

// POST /admin/orders/settle {"orderId": ..., "status": "paid" | "failed" | "pending"}.
AdminResponse settleOrder(const AdminRequest& request, EmulatorState& state) {
  const Json& body = request.body;
  auto answer = [](int status, Json body) { return AdminResponse{status, std::move(body)}; };
  // The test for a dictionary comes first and guards the member reads after it, here and in the
  // next condition.
  const bool known = body.is_object() && body.contains("status") &&
                     (body["status"] == "paid" || body["status"] == "failed" || body["status"] == "pending");
  if (!known || !body.contains("orderId") || !body["orderId"].is_string())
    return answer(400, Json{{"error", R"(expected {"orderId": "<id>", "status": "paid" | "failed" | "pending"})"}});
  bool readFailed = false;
  std::optional<LedgerOrder> order = findOrder(state, body["orderId"].get<std::string>(), &readFailed);
  if (readFailed) return answer(500, Json{{"error", "the emulator database cannot be read"}});
  if (!order) return answer(404, Json{{"error", "no such order"}});
  const Json& status = body["status"];
  if (status == "pending") {
    if (!setPlan(state, order->orderId, -1, false)) return answer(500, Json{{"error", "the order cannot be written"}});
  } else if (status == "failed") {
    // paidAtQuery is set once an order is credited, and a credit is not taken back: the answer is
    // 409 and the plan stays untouched.
    if (order->paidAtQuery) return answer(409, Json{{"error", "the order is credited; it cannot fail"}});
    if (!setPlan(state, order->orderId, 0, true)) return answer(500, Json{{"error", "the order cannot be written"}});
  } else {
    if (!setPlan(state, order->orderId, 0, false)) return answer(500, Json{{"error", "the order cannot be written"}});
    // The order was read before setPlan changed the stored one, so this copy is brought into line
    // before creditOrder receives it.
    order->fails = false;
    CreditOutcome outcome = creditOrder(state, *order, CreditSource::admin);
    // Only a refusal is an error; settling an order as paid that is already credited still answers
    // 200.
    if (outcome.kind == CreditOutcome::Kind::refused) return answer(500, Json{{"error", outcome.message}});
  }
  return answer(200, Json{{"ok", true}});
}

}  // namespace

void registerOrderOperations(OperationRegistry& registry) {
  registerLedgerTables(registry);
  // The two order endpoints differ in the flag bound here, and the two status endpoints share one
  // handler, so an order can be queried through either.
  registry.add("orderUrl", [](OperationContext& c) { return createOrder(c, false); });
  registry.add("alternateOrderUrl", [](OperationContext& c) { return createOrder(c, true); });
  registry.add("orderStatusUrl", queryOrder);
  registry.add("alternateOrderStatusUrl", queryOrder);
  registry.add("receiptUrl", verifyReceipt);
  registry.addAdminRoute("GET", "/admin/orders", listOrders);
  registry.addAdminRoute("POST", "/admin/orders/settle", settleOrder);
  registerPaymentPage(registry);
}

}  // namespace server

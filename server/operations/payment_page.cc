/*
 * Serves a small HTML page on which one order can be viewed and paid. Both handlers take the order
 * id from the path and read the order from the ledger; the view only reads, while the payment goes
 * through creditOrder and turns its outcome into a page and an HTTP status. No state is kept here,
 * so a repeated payment is caught by the ledger.
 */
#include "server/operations/payment_page.h"

#include <string>

#include "platform/foundation/html_text.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/operations/payment_ledger.h"

namespace server {
namespace {

// Order numbers are letters, digits, '-' and '_'; anything else in the path is no order.
constexpr const char* kPattern = R"(/pay/([A-Za-z0-9_-]{1,64}))";

// Escapes the title but inserts body as it is, because body carries markup. Callers must escape
// each value they put into it.
PageResponse page(int status, const std::string& title, const std::string& body) {
  PageResponse response;
  response.status = status;
  response.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                  "<title>" + platform::htmlEscaped(title) + "</title></head>\n<body>\n<h1>" + platform::htmlEscaped(title) + "</h1>\n" + body +
                  "\n</body></html>\n";
  return response;
}

std::string describe(const LedgerOrder& order) {
  return "<p id=\"product\">" + platform::htmlEscaped(order.productId) + "</p>\n<p id=\"price\">" + platform::htmlEscaped(order.price) + " " +
         platform::htmlEscaped(order.currency) + "</p>\n";
}

PageResponse showOrder(const PageRequest& request, EmulatorState& state) {
  const std::string& orderId = request.captures.at(0);
  std::optional<LedgerOrder> order = findOrder(state, orderId);
  if (!order) return page(404, "Unknown order", "<p>There is no order " + platform::htmlEscaped(orderId) + ".</p>");
  // Uses the payment mark and the fails flag, not answeredStatus, so the page shows Paid straight
  // after a payment even while status queries still answer pending. The mark is tested first: a
  // paid order whose plan was later set to fail still shows as paid.
  const std::int64_t settled = order->paidAtQuery ? kOrderPaid : order->fails ? kOrderFailed : kOrderPending;
  std::string body = describe(*order);
  if (settled == kOrderPaid) {
    body += "<p id=\"status\">Paid</p>";
  } else if (settled == kOrderFailed) {
    body += "<p id=\"status\">This order has failed and takes no payment.</p>";
  } else {
    body += "<p id=\"status\">Not paid yet</p>\n<form method=\"post\" action=\"/pay/" + platform::htmlEscaped(orderId) +
            "\"><button id=\"pay\" type=\"submit\">Pay</button></form>";
  }
  return page(200, "Order " + orderId, body);
}

PageResponse payOrder(const PageRequest& request, EmulatorState& state) {
  const std::string& orderId = request.captures.at(0);
  bool readFailed = false;
  std::optional<LedgerOrder> order = findOrder(state, orderId, &readFailed);
  // Must come before the test for a missing order, since a failed read also returns no order and
  // would otherwise be answered as 404.
  if (readFailed) return page(500, "Payment failed", "<p>The emulator's database cannot be read.</p>");
  if (!order) return page(404, "Unknown order", "<p>There is no order " + platform::htmlEscaped(orderId) + ".</p>");
  // Passes no transaction id, so the credit is stored with NULL and any number of web payments can
  // stand side by side under the unique index.
  CreditOutcome outcome = creditOrder(state, *order, CreditSource::webPage);
  switch (outcome.kind) {
    case CreditOutcome::Kind::credited:
      return page(200, "Payment received", describe(*order) + "<p id=\"status\">Paid</p>");
    // Sending the form twice ends here with 200 and no second credit, whichever source paid the
    // order first.
    case CreditOutcome::Kind::alreadyCredited:
      return page(200, "Already paid", describe(*order) + "<p id=\"status\">Paid</p>");
    case CreditOutcome::Kind::refused:
      break;
  }
  return page(409, "Payment refused", describe(*order) + "<p id=\"status\">" + platform::htmlEscaped(outcome.message) + "</p>");
}

}  // namespace

// Both routes share the pattern because the form posts back to the address it was shown on. Its
// single group is the capture 0 that the handlers read.
void registerPaymentPage(OperationRegistry& registry) {
  registry.addPageRoute("GET", kPattern, showOrder);
  registry.addPageRoute("POST", kPattern, payOrder);
}

}  // namespace server

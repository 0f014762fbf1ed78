/*
 * Answers products and receipt refresh requests by posting work to the main loop and calling a
 * weakly held delegate from there. Each answer reads the knobs first, since they can force a
 * failure; a products request then looks its identifiers up in the bundle's catalogue, while a
 * refresh has the payment queue write the receipt file.
 */
#include "platform/storekit/store_request.h"

#include "platform/foundation/app_container.h"
#include "platform/foundation/atomic_file.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/storekit/payment_queue.h"
#include "platform/storekit/store_catalogue.h"
#include "platform/storekit/store_knobs.h"

namespace platform::storekit {

ProductsRequest::ProductsRequest(Environment& env, std::set<std::string> productIdentifiers)
    : Request(env), identifiers_(std::move(productIdentifiers)) {}

void ProductsRequest::start() {
  if (running_) return;
  running_ = true;
  // Binding through anchor_ ties the posted work to the request; cancel() invalidates that same
  // anchor.
  env_.mainLoop().async(anchor_.bind([this] {
    // Cleared before the delegate is called, so that a callback can start the request again.
    running_ = false;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // Read when the answer is made, so a change to the file after start() still counts.
    const StoreKnobs knobs = readStoreKnobs(env_);
    if (knobs.productsFailCode)
      return delegate->requestDidFailWithError(
          *this, storeError(*knobs.productsFailCode, "The store could not answer the products request"));
    Error error;
    std::optional<StoreCatalogue> catalogue = StoreCatalogue::load(env_.shared<Bundle>(), &error);
    if (!catalogue) return delegate->requestDidFailWithError(*this, error);
    ProductsResponse response;
    // The set is sorted and free of duplicates, so both answer lists come out in identifier order.
    for (const std::string& id : identifiers_) {
      const CatalogueProduct* p = catalogue->find(id);
      if (!p) {
        response.invalidProductIdentifiers.push_back(id);
        continue;
      }
      response.products.push_back({knobs.productsAnswerIdentifier.value_or(p->productId), p->title, p->description,
                                   p->price, p->locale, p->currency, currencySymbol(p->currency)});
    }
    // The delegate may cancel or destroy the request, or drop itself, while it is told.
    std::weak_ptr<const void> alive = anchor_.alive();
    delegate->productsRequestDidReceiveResponse(*this, response);
    // After the callback this request may no longer exist, so no member may be touched before this
    // check.
    if (alive.expired()) return;
    // Locked afresh, so a delegate replaced or cleared during the first callback is respected.
    if (auto still = delegate_.lock()) still->requestDidFinish(*this);
  }));
}

void ReceiptRefreshRequest::start() {
  if (running_) return;
  running_ = true;
  env_.mainLoop().async(anchor_.bind([this] {
    running_ = false;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    const StoreKnobs knobs = readStoreKnobs(env_);
    if (knobs.refreshFailCode)
      return delegate->requestDidFailWithError(
          *this, storeError(*knobs.refreshFailCode, "The store could not refresh the receipt"));
    // A returned error means that the write failed; an empty optional is success.
    if (std::optional<Error> e = env_.shared<PaymentQueue>().writeReceipt())
      return delegate->requestDidFailWithError(*this, *e);
    delegate->requestDidFinish(*this);
  }));
}

std::filesystem::path appStoreReceiptURL(const Environment& env) {
  return homeDirectory(env) / "StoreKit" / "receipt";
}

std::optional<std::string> readAppStoreReceipt(const Environment& env) {
  std::optional<std::string> text = readFile(appStoreReceiptURL(env));
  if (!text) return std::nullopt;
  // Line breaks are not part of the Base64 alphabet, so dropping them loses no receipt data.
  std::erase_if(*text, [](char c) { return c == '\n' || c == '\r'; });
  return text;
}

}  // namespace platform::storekit

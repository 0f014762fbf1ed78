#pragma once
// The store's requests: a products request (what the catalogue sells, at which price)
// and a receipt refresh request (the store writes the receipt file again), and where the
// receipt file lives. Each request answers its delegate once, on the main queue, never
// from inside start(): a products request with productsRequestDidReceiveResponse and then
// requestDidFinish, or with requestDidFailWithError; a refresh with requestDidFinish or
// requestDidFailWithError. A cancelled request, or one whose delegate is gone, answers
// nothing. The knobs (store_knobs.h) make requests fail or answer otherwise. Main thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/weak_anchor.h"

namespace platform {
class Environment;
}

namespace platform::storekit {

// A product as the store sells it.
struct Product {
  std::string productIdentifier;
  std::string localizedTitle;
  std::string localizedDescription;
  std::string price;           // decimal text, "0.99"
  std::string localeIdentifier;  // of the price, "en_US"
  std::string currencyCode;    // "USD"
  std::string currencySymbol;  // "$"
};

struct ProductsResponse {
  std::vector<Product> products;
  // The asked identifiers the catalogue does not sell.
  std::vector<std::string> invalidProductIdentifiers;
};

class Request;
class ProductsRequest;

class RequestDelegate {
 public:
  virtual ~RequestDelegate() = default;
  virtual void requestDidFinish(Request& request) = 0;
  virtual void requestDidFailWithError(Request& request, const Error& error) = 0;
};

class ProductsRequestDelegate : public RequestDelegate {
 public:
  virtual void productsRequestDidReceiveResponse(ProductsRequest& request, const ProductsResponse& response) = 0;
};

class Request {
 public:
  virtual ~Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  // Starts the request; a second start while it runs does nothing.
  virtual void start() = 0;
  // No answer will come.
  void cancel() { anchor_.invalidate(); running_ = false; }
  bool isRunning() const { return running_; }

 protected:
  explicit Request(Environment& env) : env_(env) {}
  Environment& env_;
  WeakAnchor anchor_;
  bool running_ = false;
};

class ProductsRequest final : public Request {
 public:
  ProductsRequest(Environment& env, std::set<std::string> productIdentifiers);
  // Held weakly.
  void setDelegate(std::weak_ptr<ProductsRequestDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::set<std::string>& productIdentifiers() const { return identifiers_; }
  void start() override;

 private:
  std::set<std::string> identifiers_;
  std::weak_ptr<ProductsRequestDelegate> delegate_;
};

// Asks the store for the receipt again; on success the receipt file holds every paid
// transaction of the app.
class ReceiptRefreshRequest final : public Request {
 public:
  explicit ReceiptRefreshRequest(Environment& env) : Request(env) {}
  void setDelegate(std::weak_ptr<RequestDelegate> delegate) { delegate_ = std::move(delegate); }
  void start() override;

 private:
  std::weak_ptr<RequestDelegate> delegate_;
};

// The receipt file of the main bundle: <container>/StoreKit/receipt (the device keeps
// it beside the app). It holds the receipt's Base64 text (receipt.h); it is missing
// until the app's first purchase or a refresh.
std::filesystem::path appStoreReceiptURL(const Environment& env);
// The file's Base64 text without line breaks, or nullopt when there is none.
std::optional<std::string> readAppStoreReceipt(const Environment& env);

}  // namespace platform::storekit

#pragma once
// The store's review request (the system's "rate this app" prompt). The stand-in records
// each request; nothing is shown. env.shared<StoreReview>(). Main thread.

#include <memory>

namespace platform {
class Environment;
}

namespace platform::storekit {

class StoreReview {
 public:
  static std::unique_ptr<StoreReview> create(Environment& env);

  // Asks the store to prompt for a review.
  void requestReview() { ++requests_; }
  // How many reviews were requested in this process.
  int requestCount() const { return requests_; }

 private:
  int requests_ = 0;
};

}  // namespace platform::storekit

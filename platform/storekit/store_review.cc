/*
 * Builds the review counter without using the environment it receives.
 */
#include "platform/storekit/store_review.h"

namespace platform::storekit {

std::unique_ptr<StoreReview> StoreReview::create(Environment&) { return std::make_unique<StoreReview>(); }

}  // namespace platform::storekit

#pragma once
// The store's purchase sheet: a window of its own above every window of the app (the
// game's and the SDK's), showing the product, its description and price with Buy and
// Cancel buttons. The payment queue shows it when the knobs leave the answer to the
// player; a test or the sample game's script taps its buttons like any screen's.
//
// Identifiers: the window "storeSheet", the texts "storeSheetTitle",
// "storeSheetDescription", "storeSheetPrice", the buttons "storeBuyButton" ("Buy") and
// "storeCancelButton" ("Cancel"). Main thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/weak_anchor.h"
#include "platform/uikit/window.h"

namespace platform {
class Environment;
class Button;
}  // namespace platform

namespace platform::storekit {

struct StoreSheetContent {
  std::string title;
  std::string description;
  std::string price;  // as shown, "$0.99"
};

class StoreSheet {
 public:
  // Above the SDK's windows and its floating ball.
  static constexpr double kWindowLevel = WindowLevel::alert + 2000;
  static constexpr const char* kWindowId = "storeSheet";
  static constexpr const char* kBuyButtonId = "storeBuyButton";
  static constexpr const char* kCancelButtonId = "storeCancelButton";

  // `answered` gets true for Buy, false for Cancel: once, on a later turn of the main
  // queue than the tap, and not after the sheet is gone.
  StoreSheet(Environment& env, StoreSheetContent content, std::function<void(bool buy)> answered);
  // Hides the window.
  ~StoreSheet();
  StoreSheet(const StoreSheet&) = delete;
  StoreSheet& operator=(const StoreSheet&) = delete;

  // Shows the window and makes it key.
  void show();
  const StoreSheetContent& content() const { return content_; }
  const std::shared_ptr<Window>& window() const { return window_; }

 private:
  void tapped(bool buy);

  Environment& env_;
  StoreSheetContent content_;
  std::function<void(bool)> answered_;
  std::shared_ptr<Window> window_;
  bool done_ = false;
  WeakAnchor anchor_;
};

}  // namespace platform::storekit

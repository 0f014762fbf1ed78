/*
 * Builds the purchase sheet as a card near the bottom of a dimmed window and turns a tap into one
 * answer. The constructor only prepares the window; show() lays the rows out from the top down,
 * then places the card using the height they added up to. A tap goes through tapped() to the main
 * loop, which calls the answer on a later turn.
 */
#include "platform/storekit/store_sheet.h"

#include <algorithm>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"

namespace platform::storekit {

namespace {

constexpr double kMargin = 8;
constexpr double kPadding = 20;
constexpr double kButtonHeight = 50;

std::shared_ptr<Label> makeLabel(const std::string& text, const char* id, Font font, Color color) {
  auto label = std::make_shared<Label>(text);
  label->setAccessibilityIdentifier(id);
  label->setFont(font);
  label->setTextColor(color);
  label->setTextAlignment(TextAlignment::center);
  // Zero means no limit on lines, as in UIKit, so a long text wraps and show() gives its row the
  // height it needs.
  label->setNumberOfLines(0);
  return label;
}

}  // namespace

StoreSheet::StoreSheet(Environment& env, StoreSheetContent content, std::function<void(bool)> answered)
    : env_(env), content_(std::move(content)), answered_(std::move(answered)), window_(std::make_shared<Window>()) {
  window_->setAccessibilityIdentifier(kWindowId);
  window_->setWindowLevel(kWindowLevel);
  window_->setBackgroundColor(colors::withWhite(0, 0.4));
}

// window() hands out shared pointers, so the window can outlive the sheet; dropping our reference
// alone would not be sure to take it off the screen.
StoreSheet::~StoreSheet() { window_->setHidden(true); }

void StoreSheet::show() {
  const Rect bounds = window_->bounds();
  // A window 320 wide gives a card 304 wide and rows 264 wide.
  const double width = bounds.size.width - 2 * kMargin;
  const double inner = width - 2 * kPadding;

  auto title = makeLabel(content_.title, "storeSheetTitle", Font::boldSystem(20), colors::black);
  auto description = makeLabel(content_.description, "storeSheetDescription", Font::system(15), colors::gray);
  auto price = makeLabel(content_.price, "storeSheetPrice", Font::boldSystem(28), colors::black);
  auto buy = std::make_shared<Button>();
  buy->setAccessibilityIdentifier(kBuyButtonId);
  buy->setTitle("Buy");
  buy->titleLabel()->setFont(Font::boldSystem(18));
  buy->setBackgroundColor(colors::systemBlue);
  buy->setCornerRadius(12);
  auto cancel = std::make_shared<Button>(ButtonType::system);
  cancel->setAccessibilityIdentifier(kCancelButtonId);
  cancel->setTitle("Cancel");
  cancel->titleLabel()->setFont(Font::system(18));

  // `y` runs in the card's coordinates and ends as the card's height: the three text heights plus
  // 192 for gaps, paddings and the two buttons.
  double y = kPadding;
  std::shared_ptr<View> rows[] = {title, description, price};
  for (const auto& row : rows) {
    const double height = row->sizeThatFits({inner, 0}).height;
    row->setFrame({kPadding, y, inner, height});
    y += height + 12;
  }
  y += 8;
  buy->setFrame({kPadding, y, inner, kButtonHeight});
  y += kButtonHeight + 8;
  cancel->setFrame({kPadding, y, inner, kButtonHeight});
  y += kButtonHeight + kPadding;

  // The card clears the bottom safe area but keeps at least the margin: an inset of 34 leaves 34
  // below it, an inset of 0 leaves 8.
  const double bottom = std::max(window_->safeAreaInsets().bottom, kMargin);
  auto card = std::make_shared<View>(Rect{kMargin, bounds.size.height - bottom - y, width, y});
  card->setBackgroundColor(colors::white);
  card->setCornerRadius(16);
  for (const auto& row : rows) card->addSubview(row);
  card->addSubview(buy);
  card->addSubview(cancel);
  window_->addSubview(card);

  // The handlers capture a bare `this`; binding them through `anchor_` keeps them from running
  // once the sheet is destroyed.
  buy->addTarget(controlEventTouchUpInside, anchor_.bind([this](Control&) { tapped(true); }));
  cancel->addTarget(controlEventTouchUpInside, anchor_.bind([this](Control&) { tapped(false); }));
  window_->makeKeyAndVisible();
}

void StoreSheet::tapped(bool buy) {
  // The answer is only queued, so the buttons can still be tapped before it runs. The first tap
  // decides, whichever button it hits.
  if (done_) return;
  done_ = true;
  // The callback travels with the task: the answer may destroy this sheet.
  env_.mainLoop().async(anchor_.bind([answered = answered_, buy] {
    if (answered) answered(buy);
  }));
}

}  // namespace platform::storekit

#pragma once
// Screen kind 4: the player chooses how to pay an order. A panel lists the order's
// channels (icon, name, a description line that may highlight a part of itself), keeps
// exactly one selected (row 0 at first), shows a promotion header above the list while
// the selected channel has one, and carries the amount on its pay button. Paying or
// closing closes the panel's window and tells the delegate (PayChannelActions).
//
// The params are the CreatedOrder (by value or as a shared pointer). Main thread.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/geometry.h"
#include "platform/uikit/table_view.h"
#include "sdk/payment/created_order.h"
#include "sdk/ui/sdk_screen_controller.h"

namespace platform {
class Button;
class ImageView;
class Label;
class View;
}  // namespace platform

namespace sdk {

class PaymentStrings;
class PaymentTexts;

// A channel's description line split for display: the text without its highlight
// markers and the byte range of the part that stood between them (empty when the text
// does not hold both markers in order). A lone marker is removed and nothing is
// highlighted.
struct HighlightedText {
  std::string text;
  std::size_t highlightStart = 0;
  std::size_t highlightLength = 0;
  bool hasHighlight() const { return highlightLength > 0; }
};
HighlightedText splitHighlight(const std::string& text, const std::string& openMarker,
                               const std::string& closeMarker);

// The pay button's title: the paying text followed by " " and the amount.
std::string payButtonTitle(const std::string& payingText, const std::string& amount);

class PayChannelCell : public platform::TableViewCell {
 public:
  PayChannelCell();
  std::string_view className() const override { return "PayChannelCell"; }

  void show(const PayChannel& channel);
  void setSelected(bool selected) override;
  void layoutSubviews() override;

  const std::shared_ptr<platform::ImageView>& icon() const { return icon_; }
  const std::shared_ptr<platform::Label>& nameLabel() const { return name_; }
  const std::shared_ptr<platform::Label>& descriptionLabel() const { return description_; }
  const std::shared_ptr<platform::Button>& mark() const { return mark_; }
  // The visible card of the row: the cell's area less the row margins.
  const std::shared_ptr<platform::View>& card() const { return contentView(); }

 private:
  std::shared_ptr<platform::ImageView> icon_;
  std::shared_ptr<platform::Label> name_;
  std::shared_ptr<platform::Label> description_;
  std::shared_ptr<platform::Button> mark_;
};

class PayChannelScreen : public SdkScreenController,
                         public platform::TableViewDataSource,
                         public platform::TableViewDelegate {
 public:
  PayChannelScreen();
  std::string_view className() const override { return "PayChannelScreen"; }
  // The player must be able to leave without paying.
  CloseButtonRule closeButtonRule() const override { return CloseButtonRule::alwaysShown; }

  // The order of the params; an empty order when they hold none.
  const CreatedOrder& order() const;
  std::size_t selectedIndex() const { return selectedIndex_; }
  const std::shared_ptr<platform::TableView>& table() const { return table_; }
  const std::shared_ptr<platform::Button>& payButton() const { return payButton_; }
  const std::shared_ptr<platform::Label>& titleLabel() const { return title_; }
  // The promotion header shown now, or null.
  const std::shared_ptr<platform::View>& promotionHeader() const { return header_; }

  // Each closes the window and tells the delegate, once per screen: later taps do nothing.
  void payTapped();
  void closeTapped() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  platform::Rect cardFrame(const platform::Rect& containerBounds) override;

  int numberOfRows(platform::TableView& table, int section) override;
  std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table,
                                                      const platform::IndexPath& indexPath) override;
  void didSelectRow(platform::TableView& table, const platform::IndexPath& indexPath) override;
  void didDeselectRow(platform::TableView& table, const platform::IndexPath& indexPath) override;

 private:
  // The title in the style's font, shrunk as far as the minimum scale when it is wider
  // than its label.
  void fitTitleFont();
  const std::vector<std::shared_ptr<PayChannel>>& channels() const;
  // The order's amount, or its price when it has none.
  std::string orderAmount() const;
  std::shared_ptr<platform::View> makePromotionHeader(const PayChannel& channel);

  std::size_t selectedIndex_ = 0;
  // Paid or closed: the delegate has had its one answer.
  bool answered_ = false;
  // The panel's layout follows the orientation found at the last appearance.
  bool portraitLayout_ = true;
  std::shared_ptr<platform::Label> title_;
  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<platform::Button> payButton_;
  std::shared_ptr<platform::View> header_;
};

}  // namespace sdk

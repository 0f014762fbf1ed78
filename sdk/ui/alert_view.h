#pragma once
// A modal card with a title, a message and buttons, shown in a window of its own on the
// WindowManager's presentation stack over a dimmed screen. Pressing a button fades the
// alert out, closes its window and reports the button's index.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/color.h"
#include "platform/uikit/view.h"

namespace platform {
class Button;
class Label;
class StackView;
}  // namespace platform

namespace sdk {

class AlertView : public platform::View {
 public:
  using Completion = std::function<void(int index)>;

  static constexpr double kCardWidth = 270;
  static constexpr double kCardCornerRadius = 8;
  static constexpr double kBackdropAlpha = 0.5;
  // Distance of the first element from the card's top, between the labels, and from the
  // last label to the buttons.
  static constexpr double kTopInset = 20;
  static constexpr double kLabelSpacing = 10;
  static constexpr double kButtonsGap = 20;
  static constexpr double kSideInset = 16;
  static constexpr double kButtonHeight = 40;
  // The card colour shows between the buttons as thin dividers.
  static constexpr double kButtonSpacing = 1;
  static constexpr double kFadeDuration = 0.25;

  // Builds the alert as large as the screen, shows it through WindowManager::presentView
  // and fades it in. An empty title or message leaves its label out; an empty button list
  // gets the one confirm button (okButtonTitle), so the alert can always be closed.
  // Main thread. Returns the alert's view.
  static std::shared_ptr<AlertView> showAlert(const std::string& title, const std::string& message,
                                              std::vector<std::string> buttonTitles, Completion completion);
  // showAlert with the single confirm button.
  static std::shared_ptr<AlertView> showMessage(const std::string& title, const std::string& message,
                                                Completion completion);

  // The alert's view over `frame`, in the theme colour, not yet shown.
  static std::shared_ptr<AlertView> make(const platform::Rect& frame, const std::string& title,
                                         const std::string& message, std::vector<std::string> buttonTitles,
                                         Completion completion, const platform::Color& themeColor);
  std::string_view className() const override { return "AlertView"; }

  // What a press of the button with this index does: fade out, close the alert's window,
  // then the completion with the index. Only the first press counts.
  void buttonPressed(int index);

  const std::shared_ptr<platform::View>& card() const { return card_; }
  // Null when left out.
  const std::shared_ptr<platform::Label>& titleLabel() const { return title_; }
  const std::shared_ptr<platform::Label>& messageLabel() const { return message_; }
  const std::shared_ptr<platform::StackView>& buttonRow() const { return row_; }
  const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }

  void layoutSubviews() override;

 private:
  // Only make() builds alerts: the card is attached once the view is owned.
  struct Key {
    explicit Key() = default;
  };

 public:
  AlertView(Key, const platform::Rect& frame, const std::string& title, const std::string& message,
            std::vector<std::string> buttonTitles, Completion completion, const platform::Color& themeColor);

 private:
  std::shared_ptr<platform::View> card_;
  std::shared_ptr<platform::Label> title_;
  std::shared_ptr<platform::Label> message_;
  std::shared_ptr<platform::StackView> row_;
  std::vector<std::shared_ptr<platform::Button>> buttons_;
  Completion completion_;
  bool pressed_ = false;
};

}  // namespace sdk

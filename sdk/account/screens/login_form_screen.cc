#include "sdk/account/screens/login_form_screen.h"

#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/text_field.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/core/screen_string_table.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

LoginFormScreen::LoginFormScreen(std::string title) : title_(std::move(title)) {}

void LoginFormScreen::viewDidLoad() {
  SdkScreenController::viewDidLoad();
  auto& style = UiStyle::shared();
  titleLabel_ = style.makeLabel(title_, style.strings().screenTitleFontSize(), platform::Color{0.2, 0.2, 0.2, 1},
                                platform::FontWeight::bold);
  titleLabel_->setAccessibilityIdentifier("screenTitle");
  view()->addSubview(titleLabel_);
  buildForm();
}

void LoginFormScreen::viewDidLayoutSubviews() {
  SdkScreenController::viewDidLayoutSubviews();
  auto& style = UiStyle::shared();
  auto b = view()->bounds();
  double inset = style.strings().formSideInset();
  double spacing = style.strings().formFieldSpacing();
  double top = style.navButtonMargin() * 2 + style.navButtonSize();
  double side = style.navButtonMargin() + style.navButtonSize();
  titleLabel_->setFrame({side, style.navButtonMargin(), std::max(0.0, b.size.width - 2 * side), style.navButtonSize()});
  double width = std::max(0.0, b.size.width - 2 * inset);
  for (auto& [row, height] : rows_) {
    row->setFrame({inset, top, width, height});
    top += height + spacing;
  }
}

void LoginFormScreen::addRow(std::shared_ptr<platform::View> row, double height) {
  if (height <= 0) height = UiStyle::shared().strings().formFieldHeight();
  view()->addSubview(row);
  rows_.emplace_back(std::move(row), height);
}

void LoginFormScreen::setRowHeight(const platform::View& row, double height) {
  for (auto& entry : rows_)
    if (entry.first.get() == &row) entry.second = height;
  view()->setNeedsLayout();
}

std::shared_ptr<platform::TextField> LoginFormScreen::addField(const std::string& id, const std::string& iconName,
                                                               const std::string& placeholder, bool secure) {
  auto& style = UiStyle::shared();
  auto field = secure ? style.makeSecureField(iconName, placeholder) : style.makeIconField(iconName, placeholder);
  field->setAccessibilityIdentifier(id);
  addRow(field);
  return field;
}

std::shared_ptr<platform::Button> LoginFormScreen::addFilledButton(const std::string& id, const std::string& title,
                                                                   std::function<void()> action) {
  auto button = UiStyle::shared().makeFilledButton(title);
  button->setAccessibilityIdentifier(id);
  button->addTarget(platform::controlEventTouchUpInside, [action](platform::Control&) { action(); });
  addRow(button);
  return button;
}

std::shared_ptr<platform::Button> LoginFormScreen::addOutlinedButton(const std::string& id, const std::string& title,
                                                                     std::function<void()> action) {
  auto button = UiStyle::shared().makeOutlinedButton(title);
  button->setAccessibilityIdentifier(id);
  button->addTarget(platform::controlEventTouchUpInside, [action](platform::Control&) { action(); });
  addRow(button);
  return button;
}

bool LoginFormScreen::refuse(const std::string& message) {
  UiStyle::shared().showValidationAlert(message);
  return false;
}

bool LoginFormScreen::isLongEnough(const std::string& text) {
  return static_cast<double>(characterCount(text)) >= UiStyle::shared().strings().minimumInputLength();
}

std::shared_ptr<LoginScreenActions> LoginFormScreen::actions() const { return delegateAs<LoginScreenActions>(); }

void LoginFormScreen::showLoading() { LoadingIndicator::showGlobal(); }

void LoginFormScreen::hideLoading() { LoadingIndicator::hideGlobal(); }

void LoginFormScreen::push(std::shared_ptr<SdkScreenController> screen) {
  auto* nav = navigationController();
  if (!nav) return;
  screen->setDelegate(delegateAs<ScreenDelegate>());
  nav->pushViewController(std::move(screen), true);
}

}  // namespace sdk

/*
 * Builds and lays out the parts the login forms share, with buildForm in a subclass supplying the
 * rows. Rows are kept as pairs of a view and its full height, and that list feeds two
 * calculations: cardFrame grows the card towards the height the rows need, and
 * viewDidLayoutSubviews stacks them and presses them together where the card could not grow
 * enough. The help button and the log corner stay outside the list and are placed from the bottom
 * edge. The agreement link and the help button end in push, which hands this screen's delegate on
 * to the next screen.
 */
#include "sdk/account/screens/login_form_screen.h"

#include <algorithm>

#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/text_field.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/account/screens/agreement_label.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/string_table.h"
#include "sdk/base/ui_texts.h"
#include "sdk/ui/agreement_pages_controller.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/loading_indicator.h"
#include "sdk/ui/log_viewer_controller.h"
#include "sdk/ui/support_screen_controller.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {
constexpr double kHelpButtonHeight = 28;
constexpr double kHelpFontSize = 13;
// The least spacing left between rows when a form is pressed together.
constexpr double kMinimumRowGap = 4;
// The log corner's side when the string table gives none.
constexpr double kDefaultCornerSide = 44;
}  // namespace

LoginFormScreen::LoginFormScreen(std::string title) : title_(std::move(title)) {}

void LoginFormScreen::viewDidLoad() {
  SdkScreenController::viewDidLoad();
  auto& style = UiStyle::shared();
  titleLabel_ = style.makeLabel(title_, style.strings().screenTitleFontSize(), style.textColor(),
                                platform::FontWeight::bold);
  titleLabel_->setAccessibilityIdentifier("screenTitle");
  view()->addSubview(titleLabel_);
  // Comes last because the rows are added to a view that must be loaded, and after the title so
  // they stack in front of it.
  buildForm();
}

void LoginFormScreen::viewDidLayoutSubviews() {
  SdkScreenController::viewDidLayoutSubviews();
  auto& style = UiStyle::shared();
  auto b = view()->bounds();
  double inset = style.strings().formSideInset();
  double spacing = style.strings().formFieldSpacing();
  // The title strip, a margin above and below one button size. formHeight starts with the same
  // sum, and the two must change together or the card would not fit its rows.
  double top = style.navButtonMargin() * 2 + style.navButtonSize();
  double side = style.navButtonMargin() + style.navButtonSize();
  // Leaves the width of a navigation button free on both sides, so the title stays centred. With a
  // margin of 8, a button of 30 and a card of 300, side is 38 and the title is 224 wide.
  titleLabel_->setFrame({side, style.navButtonMargin(), std::max(0.0, b.size.width - 2 * side), style.navButtonSize()});
  double width = std::max(0.0, b.size.width - 2 * inset);
  // Rows that need more room than the card could get (a landscape phone) first lose
  // spacing, down to a few points, and only then height, evenly, rather than spilling out
  // of the card.
  double rowsHeight = 0;
  for (const auto& entry : rows_) rowsHeight += entry.second;
  double rowCount = static_cast<double>(rows_.size());
  // The height left for rows under the title strip, less the help button and its margin when there
  // is one.
  double room = b.size.height - top - (help_ ? kHelpButtonHeight + style.navButtonMargin() : 0);
  double gap = spacing, squeeze = 1;
  if (rowCount > 0 && rowsHeight + spacing * rowCount > room) {
    // Three rows of 50 with spacing 20 need 210; in a room of 200 the gap becomes 50 / 3, about
    // 16.7, and the rows keep their height. The lower bound is the smaller of the spacing and the
    // minimum, since std::clamp needs its low end not above its high end.
    gap = std::clamp((room - rowsHeight) / rowCount, std::min(spacing, kMinimumRowGap), spacing);
    // Five rows of 50 in a room of 200 would need a negative gap, so it stops at 4. The rows then
    // share 200 - 20 = 180, a squeeze of 0.72, and each is 36 high.
    if (rowsHeight > 0 && rowsHeight + gap * rowCount > room) squeeze = std::max(0.0, room - gap * rowCount) / rowsHeight;
  }
  for (auto& [row, height] : rows_) {
    row->setFrame({inset, top, width, height * squeeze});
    top += height * squeeze + gap;
  }
  if (help_) {
    // The title's own width plus 16 points of room, but no wider than the form.
    double helpWidth = std::min(width, help_->sizeThatFits({width, kHelpButtonHeight}).width + 16);
    help_->setFrame({(b.size.width - helpWidth) / 2, b.size.height - style.navButtonMargin() - kHelpButtonHeight,
                     helpWidth, kHelpButtonHeight});
  }
  if (logCorner_) {
    // This side belongs to the corner and hides the one used for the title above.
    double side = SdkRuntimeState::shared().strings().view<UiStrings>().supportCornerSide();
    if (side <= 0) side = kDefaultCornerSide;
    logCorner_->setFrame({0, b.size.height - side, side, side});
  }
}

std::shared_ptr<AgreementLabel> LoginFormScreen::addAgreementRow() {
  auto label = std::make_shared<AgreementLabel>(UiStyle::shared());
  std::weak_ptr<AgreementLabel> weakLabel = label;
  std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
  // The label keeps this handler, so holding the label strongly here would make it own itself.
  // Both pointers are checked because the link may be reported after the screen or the label is
  // gone.
  label->setLinkHandler([weakSelf, weakLabel] {
    auto self = std::static_pointer_cast<LoginFormScreen>(weakSelf.lock());
    auto box = weakLabel.lock();
    if (self && box) self->openAgreementPages(box);
  });
  addRow(label);
  return label;
}

void LoginFormScreen::openAgreementPages(const std::shared_ptr<AgreementLabel>& label) {
  auto pages = std::make_shared<AgreementPagesController>();
  // Both buttons: the player's answer sets the box either way.
  pages->setParams(false);
  std::weak_ptr<AgreementLabel> weakLabel = label;
  // The pages hold the label weakly, so an answer that comes after the login screen has gone
  // changes nothing.
  pages->setAgreementResult([weakLabel](bool agreed) {
    if (auto box = weakLabel.lock()) box->setTicked(agreed);
  });
  push(std::move(pages));
}

// Setting help_ is also what makes formHeight and the layout reserve room at the bottom.
void LoginFormScreen::addHelpButton() {
  auto& style = UiStyle::shared();
  help_ = std::make_shared<platform::Button>();
  help_->setTitle(SdkRuntimeState::shared().uiTexts().view<UiLayerTexts>().loginHelpButtonTitle());
  help_->setTitleColor(style.themeColor());
  help_->titleLabel()->setFont(platform::Font::system(kHelpFontSize));
  const std::string& symbol = SdkRuntimeState::shared().strings().view<UiStrings>().supportHeaderSymbolName();
  // The support header's symbol, from the bundle's icon folder like every symbol image.
  if (auto image = bundleSymbolImage(symbol)) {
    help_->setImage(image);
    help_->setTintColor(style.themeColor());
    help_->setImagePadding(4);
  }
  help_->setAccessibilityIdentifier("helpButton");
  std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
  help_->addTarget(platform::controlEventTouchUpInside, [weakSelf](platform::Control&) {
    if (auto self = std::static_pointer_cast<LoginFormScreen>(weakSelf.lock())) self->openSupport();
  });
  view()->addSubview(help_);
}

void LoginFormScreen::openSupport() { push(std::make_shared<SupportScreenController>()); }

void LoginFormScreen::addLogCorner() {
  logCorner_ = std::make_shared<platform::View>();
  logCorner_->setBackgroundColor(platform::colors::clear);
  logCorner_->setAccessibilityIdentifier("logCorner");
  std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
  auto tap = std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::GestureRecognizer& g) {
    // Acts on the ended state alone, so one finished series of taps opens one viewer.
    if (g.state() != platform::GestureState::ended) return;
    if (auto self = std::static_pointer_cast<LoginFormScreen>(weakSelf.lock())) self->openLogViewer();
  });
  // A count of zero or less from the table is raised to one tap.
  tap->setNumberOfTapsRequired(
      static_cast<int>(std::max<std::int64_t>(1, SdkRuntimeState::shared().strings().view<UiStrings>().supportCornerTapCount())));
  logCorner_->addGestureRecognizer(tap);
  // Index 0 puts the corner behind the views already there, and later rows are added in front of
  // it, so it can be called at any point in buildForm.
  view()->insertSubview(logCorner_, 0);
}

void LoginFormScreen::openLogViewer() { LogViewerController::showLogViewer(*this); }

void LoginFormScreen::addRow(std::shared_ptr<platform::View> row, double height) {
  if (height <= 0) height = UiStyle::shared().strings().formFieldHeight();
  // Must come before the next line, which moves the pointer out of row.
  view()->addSubview(row);
  rows_.emplace_back(std::move(row), height);
}

// The row is matched by address, and a view that is not in the list changes no height. Unlike
// addRow, a height of 0 is taken as it is and does not become the field height; the row then
// shrinks to nothing but its gap stays.
void LoginFormScreen::setRowHeight(const platform::View& row, double height) {
  for (auto& entry : rows_)
    if (entry.first.get() == &row) entry.second = height;
  view()->setNeedsLayout();
  placeCard();
}

// With a margin of 8, a button of 30, two rows of 44 and spacing 12 this gives 46 + 56 + 56 = 158,
// and a help button adds 28 + 8. No squeeze is counted, as this is the height to ask for, not the
// one granted.
double LoginFormScreen::formHeight() const {
  auto& style = UiStyle::shared();
  double height = style.navButtonMargin() * 2 + style.navButtonSize();
  for (const auto& entry : rows_) height += entry.second + style.strings().formFieldSpacing();
  if (help_) height += kHelpButtonHeight + style.navButtonMargin();
  return height;
}

platform::Rect LoginFormScreen::cardFrame(const platform::Rect& containerBounds) {
  platform::Rect card = SdkScreenController::cardFrame(containerBounds);
  double needed = formHeight();
  if (needed <= card.size.height) return card;
  // A longer form (many login ways, an expanded list) gets a taller card, centred in the
  // container's safe area and never taller than it.
  platform::EdgeInsets safe;
  // Asks for the view without loading it, since a frame may be wanted before the view exists. The
  // default insets stay in use until there is a container.
  if (auto v = viewIfLoaded())
    if (auto container = v->superview()) safe = container->safeAreaInsets();
  double top = containerBounds.minY() + safe.top;
  double bottom = containerBounds.maxY() - safe.bottom;
  // In a container 600 high with insets of 20, a form needing 400 gets 400 at y 100, while one
  // needing 700 gets 560 at y 20.
  double height = std::min(needed, std::max(card.size.height, bottom - top));
  // The outer maximum lets the top edge win when the card cannot fit between both edges.
  double y = std::max(top, std::min((top + bottom - height) / 2, bottom - height));
  return {card.origin.x, y, card.size.width, height};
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
  // The button keeps a copy of the action and the screen keeps the button, so an action holding a
  // strong pointer to the screen would keep both alive for good. An empty action would throw when
  // tapped.
  button->addTarget(platform::controlEventTouchUpInside, [action](platform::Control&) { action(); });
  addRow(button);
  return button;
}

std::shared_ptr<platform::Button> LoginFormScreen::addOutlinedButton(const std::string& id, const std::string& title,
                                                                     std::function<void()> action) {
  auto button = UiStyle::shared().makeOutlinedButton(title);
  button->setAccessibilityIdentifier(id);
  // The same ownership rule applies as for the filled button's action.
  button->addTarget(platform::controlEventTouchUpInside, [action](platform::Control&) { action(); });
  addRow(button);
  return button;
}

bool LoginFormScreen::refuse(const std::string& message) {
  UiStyle::shared().showValidationAlert(message);
  return false;
}

bool LoginFormScreen::isLongEnough(const std::string& text) {
  // Compares characters, not bytes: a three-letter Cyrillic name takes six bytes in UTF-8 and
  // still counts as three.
  return static_cast<double>(characterCount(text)) >= UiStyle::shared().strings().minimumInputLength();
}

std::shared_ptr<LoginScreenActions> LoginFormScreen::actions() const { return delegateAs<LoginScreenActions>(); }

void LoginFormScreen::showLoading() { LoadingIndicator::showGlobal(); }

void LoginFormScreen::hideLoading() { LoadingIndicator::hideGlobal(); }

void LoginFormScreen::push(std::shared_ptr<SdkScreenController> screen) {
  auto* nav = navigationController();
  // Outside a navigation container the new screen is simply dropped.
  if (!nav) return;
  // Set before the push, so the screen already has its delegate when it comes up.
  screen->setDelegate(delegateAs<ScreenDelegate>());
  nav->pushViewController(std::move(screen), true);
}

}  // namespace sdk

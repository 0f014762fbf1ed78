/*
 * Shows a guest account's name and password and saves the card as a picture. viewDidLoad() reads
 * the params before it makes the fields, and viewDidLayoutSubviews() keeps the buttons in a bottom
 * strip that picture() cuts off. save() hides its button, checks the usage text and hands the
 * picture to the photo library. The answer ends in saved(), which closes the screen, or in
 * saveFailed(), which brings the button back for another try. The save button's hidden state thus
 * also marks a save in progress.
 */
#include "sdk/account/screens/guest_credentials_screen.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/photo_library.h"
#include "platform/uikit/renderer.h"
#include "sdk/net/net_strings.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/string_table.h"
#include "sdk/base/value_utils.h"
#include "sdk/log/logger.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_style.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

constexpr double kHintFontSize = 13;
constexpr double kButtonGap = 12;

// A text of the params: texts as they are, numbers as their digits, anything else "".
std::string paramText(const platform::Json& params, const std::string& key) {
  if (!params.is_object()) return {};
  auto it = params.find(key);
  if (it == params.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // The number's JSON form is its digits, so 123456 becomes "123456".
  if (it->is_number()) return it->dump();
  return {};
}

}  // namespace

// The keys come from the string table, so without the runtime state, as without params, both texts
// stay empty and the screen opens with empty fields.
void GuestCredentialsScreen::readParams() {
  const platform::Json* params = paramsAs<platform::Json>();
  SdkRuntimeState* state = SdkRuntimeState::current();
  if (!params || !state) return;
  const NetStrings& table = state->strings().view<NetStrings>();
  name_ = paramText(*params, table.nameKey());
  password_ = paramText(*params, table.passwordKey());
}

void GuestCredentialsScreen::viewDidLoad() {
  SdkScreenController::viewDidLoad();
  // Has to come before the fields are made: their text is set from name_ and password_ just once,
  // below.
  readParams();
  UiStyle& style = UiStyle::shared();
  // The screen's own close button sits beside the save button, where the picture leaves
  // it out, and is there even while the runtime state hides the cards' close buttons:
  // the player must be able to leave this screen.
  closeButton()->setHidden(true);

  title_ = style.makeLabel(style.texts().guestCredentialsTitle(), style.strings().screenTitleFontSize(),
                           style.textColor(), platform::FontWeight::bold);
  hint_ = style.makeLabel(style.texts().guestCredentialsHint(), kHintFontSize, style.secondaryTextColor());
  // shared_from_this() requires that a shared_ptr already owns the screen.
  auto self = std::static_pointer_cast<GuestCredentialsScreen>(shared_from_this());
  auto readOnly = [&](const std::string& icon, const std::string& placeholder, const std::string& text,
                      const char* id) {
    auto field = style.makeIconField(icon, placeholder);
    field->setText(text);
    field->setAccessibilityIdentifier(id);
    // The delegate is what makes the field read-only: the screen's textFieldShouldBeginEditing()
    // answers false.
    field->setDelegate(std::static_pointer_cast<platform::TextFieldDelegate>(self));
    return field;
  };
  nameField_ = readOnly(style.strings().accountIconName(), style.texts().accountNamePlaceholder(), name_, "nameField");
  passwordField_ =
      readOnly(style.strings().passwordIconName(), style.texts().passwordPlaceholder(), password_, "passwordField");

  // The screen owns the buttons and the buttons own their handlers, so a strong pointer here would
  // form a cycle and keep the screen alive.
  std::weak_ptr<GuestCredentialsScreen> weak = self;
  save_ = style.makeFilledButton(style.texts().guestCredentialsSaveTitle());
  save_->setAccessibilityIdentifier("saveButton");
  save_->addTarget(platform::controlEventTouchUpInside, [weak](platform::Control&) {
    if (auto screen = weak.lock()) screen->save();
  });
  dismiss_ = style.makeOutlinedButton(style.texts().guestCredentialsCloseTitle());
  dismiss_->setAccessibilityIdentifier("dismissButton");
  dismiss_->addTarget(platform::controlEventTouchUpInside, [weak](platform::Control&) {
    if (auto screen = weak.lock()) screen->closeTapped();
  });
  for (const auto& v :
       std::vector<std::shared_ptr<platform::View>>{title_, hint_, nameField_, passwordField_, save_, dismiss_})
    view()->addSubview(v);
}

void GuestCredentialsScreen::viewDidLayoutSubviews() {
  SdkScreenController::viewDidLayoutSubviews();
  // title_ stands for all the views of the card: until viewDidLoad() has made them there is
  // nothing to place.
  if (!title_) return;
  UiStyle& style = UiStyle::shared();
  platform::Rect b = view()->bounds();
  double inset = style.strings().formSideInset();
  double fieldHeight = style.strings().formFieldHeight();
  double spacing = style.strings().formFieldSpacing();
  double margin = std::max(0.0, style.strings().guestCredentialsPictureMargin());
  double side = style.navButtonMargin() + style.navButtonSize();
  double width = std::max(0.0, b.width() - 2 * inset);

  // The same space is kept free on both sides, so the title stays centred and clear of the
  // navigation button's place. With a margin of 8 and a size of 32 the title starts at 40 and is
  // 80 narrower than the card.
  title_->setFrame({side, style.navButtonMargin(), std::max(0.0, b.width() - 2 * side), style.navButtonSize()});
  double top = style.navButtonMargin() + style.navButtonSize();
  // Rounded up so that a fractional height does not clip the last line of the hint.
  double hintHeight = std::ceil(hint_->sizeThatFits({width, 0}).height);
  hint_->setFrame({inset, top, width, hintHeight});
  top += hintHeight + spacing;
  nameField_->setFrame({inset, top, width, fieldHeight});
  top += fieldHeight + spacing;
  passwordField_->setFrame({inset, top, width, fieldHeight});

  // The buttons fill the bottom strip that the picture leaves out. While the save button
  // is hidden (a picture is being taken), close takes the whole row.
  double buttonsTop = b.height() - margin + std::max(0.0, (margin - fieldHeight) / 2);
  if (save_->isHidden()) {
    dismiss_->setFrame({inset, buttonsTop, width, fieldHeight});
  } else {
    // With a width of 300 each button gets (300 - 12) / 2 = 144, and save starts 156 after the
    // inset, so the row ends exactly at the fields' right edge.
    double half = std::max(0.0, (width - kButtonGap) / 2);
    dismiss_->setFrame({inset, buttonsTop, half, fieldHeight});
    save_->setFrame({inset + half + kButtonGap, buttonsTop, half, fieldHeight});
  }
}

platform::ImagePtr GuestCredentialsScreen::picture() {
  auto v = view();
  platform::Rect b = v->bounds();
  // The cut lies where the button strip begins, the same margin that viewDidLayoutSubviews()
  // measures from the bottom.
  double height = b.height() - UiStyle::shared().strings().guestCredentialsPictureMargin();
  if (b.width() <= 0 || height <= 0) return nullptr;
  return platform::Renderer::renderView(*v, {b.minX(), b.minY(), b.width(), height});
}

void GuestCredentialsScreen::save() {
  // A hidden save button means a save is already running, so a second call does nothing. The
  // loaded check comes first because save_ is null before viewDidLoad().
  if (!isViewLoaded() || save_->isHidden()) return;
  save_->setHidden(true);
  view()->setNeedsLayout();
  // Lays the card out now instead of in a later pass, so the picture is taken from the finished
  // layout.
  view()->layoutIfNeeded();

  platform::Environment* env = platform::Environment::current();
  const std::string& usageKey = UiStyle::shared().strings().photoLibraryUsageKey();
  std::optional<platform::Json> usage;
  if (env && isNotBlank(usageKey)) usage = env->shared<platform::Bundle>().objectForInfoKey(usageKey);
  // A missing environment leaves usage empty as well, so this return also guards the use of env
  // below.
  if (!usage || !usage->is_string() || isBlank(usage->get<std::string>())) {
    // No library error exists at this point, so the alert shows but nothing is logged.
    saveFailed(std::nullopt);
    return;
  }
  std::weak_ptr<GuestCredentialsScreen> weak = std::static_pointer_cast<GuestCredentialsScreen>(shared_from_this());
  env->shared<platform::PhotoLibrary>().saveImage(
      picture(), [weak](bool ok, const std::optional<platform::Error>& error) {
        // The player can close the screen while the library is still writing. The answer is then
        // dropped, with neither toast nor alert.
        auto screen = weak.lock();
        if (!screen) return;
        if (ok)
          screen->saved();
        else
          screen->saveFailed(error);
      });
}

void GuestCredentialsScreen::saveFailed(const std::optional<platform::Error>& error) {
  if (error) SDK_LOG(kLogLevelWarning, nullptr, guestCredentialsSaveFailedLogFormat, error->domain, error->code,
                     error->description);
  // Showing the button again is also what lets save() run again; the new layout pass gives close
  // its half of the row back.
  save_->setHidden(false);
  view()->setNeedsLayout();
  AlertView::showMessage("", UiStyle::shared().texts().guestCredentialsSaveFailedText(), nullptr);
}

// Runs from the library's answer, whose locked pointer keeps the screen alive even after
// closeTapped() has dismissed it.
void GuestCredentialsScreen::saved() {
  closeTapped();
  Toast::showCenter(UiStyle::shared().texts().guestCredentialsSavedText());
}

// Dismisses the navigation controller when there is one, since that is what was presented; a
// screen shown without one is dismissed itself.
void GuestCredentialsScreen::closeTapped() {
  std::shared_ptr<platform::ViewController> container;
  if (auto* nav = navigationController()) container = nav->shared_from_this();
  if (!container) container = shared_from_this();
  WindowManager::shared().dismissController(std::move(container));
}

}  // namespace sdk

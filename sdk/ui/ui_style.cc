/*
 * Supplies the screens' colours, fonts and sizes, and builds labels, buttons and text fields that
 * already carry them. A theme colour comes from the server configuration, then the string table,
 * then a fixed fallback, and is looked up again on each call. The string table and the UI texts
 * are instead loaded on first use and kept. The factory methods take their colours from these
 * getters and derive title colours from the fill behind them, so a change to the theme lookup
 * reaches the controls built afterwards.
 */
#include "sdk/ui/ui_style.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/environment.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_field.h"
#include "sdk/base/color_utils.h"
#include "sdk/base/current_environment.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/device_traits.h"

namespace sdk {

std::unique_ptr<UiStyle> UiStyle::create(platform::Environment& env) { return std::make_unique<UiStyle>(env); }

UiStyle& UiStyle::shared() { return sharedOfCurrentEnvironment<UiStyle>("UiStyle"); }

UiStyle::UiStyle(platform::Environment& env) : env_(env) {}

UiStyle::~UiStyle() = default;

const ScreenStringTable& UiStyle::strings() {
  // call_once keeps two threads that arrive together from loading the table twice; later calls
  // return the same object.
  std::call_once(stringsOnce_, [this] { strings_ = ResourceBundleLoader::stringTableAs<ScreenStringTable>(&env_); });
  return *strings_;
}

const ScreenUiTexts& UiStyle::texts() {
  std::call_once(textsOnce_, [this] { texts_ = ResourceBundleLoader::uiTextsAs<ScreenUiTexts>(&env_); });
  return *texts_;
}

// A value that does not parse as a hex colour is treated like a missing one, so a malformed server
// colour still gives the table's colour, and a malformed table entry gives the fallback.
platform::Color UiStyle::resolve(const std::string* serverValue, const std::string& tableValue,
                                 const platform::Color& fallback) {
  if (serverValue)
    if (auto c = colorFromHex(*serverValue)) return *c;
  if (auto c = colorFromHex(tableValue)) return *c;
  return fallback;
}

namespace {

// The server's value of one theme colour, or null when the start-up answer gave none.
template <class Member>
const std::string* serverColor(platform::Environment& env, Member member) {
  const auto& config = env.shared<SdkRuntimeState>().serverConfig();
  // Before a configuration has arrived, or when it has no theme, null sends resolve() on to the
  // string table.
  if (!config || !config->themeColors) return nullptr;
  // The member pointer picks the field, so one helper serves the three theme colours.
  const auto& value = (*config->themeColors).*member;
  return value ? &*value : nullptr;
}

}  // namespace

// Read anew on each call, so a configuration that arrives later affects the next control built;
// controls that already exist keep the colours they were given.
platform::Color UiStyle::backgroundColor() {
  return resolve(serverColor(env_, &ThemeColors::backgroundColor), strings().backgroundColor(), kFallbackBackground);
}

platform::Color UiStyle::accentColor() {
  return resolve(serverColor(env_, &ThemeColors::accentColor), strings().accentColor(), kFallbackAccent);
}

platform::Color UiStyle::navButtonColor() {
  return resolve(serverColor(env_, &ThemeColors::navButtonColor), strings().navButtonColor(), kFallbackNavButton);
}

// Grey 0.5 has a luminance of about 0.21 and reads dark; grey 0.7 comes to about 0.45 and reads
// light.
bool UiStyle::isDark(const platform::Color& c) {
  // Relative luminance of the sRGB colour, each channel linearised; under 0.4 reads dark.
  auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const double luminance = 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
  // A colour with alpha 0.5 or less never counts as dark, whatever its channels, so text over a
  // mostly transparent background gets the dark greys.
  return c.alpha > 0.5 && luminance < 0.4;
}

platform::Color UiStyle::textColorOn(const platform::Color& fill) { return readableTextColor(fill, kDarkText); }

platform::Color UiStyle::readableOn(const platform::Color& preferred, const platform::Color& background,
                                    double minimum) {
  return textColorKeepingContrast(preferred, background, kDarkText, minimum);
}

// Same as readableOn(), with the minimum fixed to the limit for large text.
platform::Color UiStyle::readableTitleOn(const platform::Color& preferred, const platform::Color& background) {
  return readableOn(preferred, background, kLargeTextContrast);
}

// The fills are images because a background image can be set per control state. Each state also
// gets its own title colour, since the pressed fill may need a different one to stay readable. The
// tint follows the normal fill alone.
void UiStyle::fillButton(platform::Button& button, const platform::Color& normal, const platform::Color& pressed) {
  button.setBackgroundImage(solidImage(normal));
  button.setBackgroundImage(solidImage(pressed), platform::controlStateHighlighted);
  button.setTitleColor(textColorOn(normal));
  button.setTitleColor(textColorOn(pressed), platform::controlStateHighlighted);
  button.setTintColor(textColorOn(normal));
}

// Light grey on a dark background, dark grey on a light one. The choice follows backgroundColor(),
// so a server theme can flip it.
platform::Color UiStyle::textColor() {
  return isDark(backgroundColor()) ? platform::Color{0.93, 0.93, 0.93, 1} : platform::Color{0.2, 0.2, 0.2, 1};
}

// Chosen like textColor(), but with greys closer to the background, so the text stands back from
// the main text.
platform::Color UiStyle::secondaryTextColor() {
  return isDark(backgroundColor()) ? platform::Color{0.72, 0.72, 0.72, 1} : platform::Color{0.4, 0.4, 0.4, 1};
}

platform::Size UiStyle::screenCardSize() { return {strings().screenCardWidth(), strings().screenCardHeight()}; }

double UiStyle::navButtonSize() { return strings().navButtonSize(); }

double UiStyle::navButtonMargin() { return strings().navButtonMargin(); }

platform::Font UiStyle::navButtonFont() { return platform::Font::system(strings().navButtonFontSize()); }

platform::Font UiStyle::titleFont() { return platform::Font::boldSystem(strings().screenTitleFontSize()); }

std::shared_ptr<platform::Label> UiStyle::makeLabel(const std::string& text, double size, const platform::Color& color,
                                                    platform::FontWeight weight) {
  auto label = std::make_shared<platform::Label>(text);
  label->setFont(platform::Font::system(size, weight));
  label->setTextColor(color);
  label->setTextAlignment(platform::TextAlignment::center);
  // No line limit, so a long translated text wraps instead of being cut.
  label->setNumberOfLines(0);
  return label;
}

std::shared_ptr<platform::Button> UiStyle::makeFilledButton(const std::string& title) {
  auto button = std::make_shared<platform::Button>();
  platform::Color theme = accentColor();
  button->setTitle(title);
  button->titleLabel()->setFont(platform::Font::system(strings().buttonFontSize()));
  // The accent colour itself is the pressed fill and a lightened form of it the normal one, so the
  // button darkens under the finger.
  fillButton(*button, lighterColor(theme, strings().filledButtonLightening()), theme);
  button->setCornerRadius(strings().buttonCornerRadius());
  // Without clipping, the square background images would cover the rounded corners.
  button->setClipsToBounds(true);
  return button;
}

std::shared_ptr<platform::Button> UiStyle::makeOutlinedButton(const std::string& title) {
  auto button = std::make_shared<platform::Button>();
  platform::Color theme = accentColor();
  button->setTitle(title);
  // The button is filled white whatever the screen's background, so the title's contrast is
  // measured against white. The border keeps the plain accent colour.
  button->setTitleColor(readableTitleOn(theme, platform::colors::white));
  button->setTitleColor(platform::colors::lightGray, platform::controlStateHighlighted);
  button->titleLabel()->setFont(platform::Font::system(strings().buttonFontSize()));
  button->setBackgroundColor(platform::colors::white);
  button->setBorderColor(theme);
  button->setBorderWidth(strings().outlineWidth());
  button->setCornerRadius(strings().buttonCornerRadius());
  button->setClipsToBounds(true);
  return button;
}

std::shared_ptr<platform::TextField> UiStyle::makeIconField(const std::string& iconName,
                                                            const std::string& placeholder) {
  auto field = std::make_shared<platform::TextField>();
  field->setPlaceholder(placeholder);
  field->setFont(platform::Font::system(strings().buttonFontSize()));
  field->setBorderStyle(platform::TextBorderStyle::roundedRect);
  field->setBorderColor(platform::colors::lightGray);
  field->setBorderWidth(strings().outlineWidth());
  field->setCornerRadius(strings().buttonCornerRadius());
  // If the image cannot be found the field is still returned, just without a left view.
  if (auto icon = bundleImage(env_, iconName)) {
    auto iconView = std::make_shared<platform::ImageView>(icon);
    iconView->setContentMode(platform::ContentMode::center);
    double side = strings().formFieldHeight();
    // A square with the field's height as its side, so the centred icon has equal room around it.
    iconView->setFrame({0, 0, side, side});
    field->setLeftView(iconView);
    field->setLeftViewMode(platform::TextFieldViewMode::always);
  }
  return field;
}

std::shared_ptr<platform::TextField> UiStyle::makeSecureField(const std::string& iconName,
                                                              const std::string& placeholder) {
  // Starts from the plain icon field and adds hidden entry and an eye button on the right that
  // switches it.
  auto field = makeIconField(iconName, placeholder);
  field->setSecureTextEntry(true);
  auto eye = std::make_shared<platform::Button>();
  eye->setAccessibilityIdentifier("secureEntryToggle");
  auto closedImage = bundleImage(env_, strings().eyeClosedIconName());
  auto openImage = bundleImage(env_, strings().eyeOpenIconName());
  // The closed eye matches the hidden entry the field starts with.
  eye->setImage(closedImage);
  double side = strings().formFieldHeight();
  eye->setFrame({0, 0, side, side});
  // The field holds the eye button as its right view and the button holds this handler. A strong
  // pointer back to the field would close a cycle, and neither would be freed.
  std::weak_ptr<platform::TextField> weakField = field;
  eye->addTarget(platform::controlEventTouchUpInside, [weakField, closedImage, openImage](platform::Control& sender) {
    auto f = weakField.lock();
    if (!f) return;
    f->setSecureTextEntry(!f->isSecureTextEntry());
    // The icon is chosen after the switch, so it shows the new state: closed while the text is
    // hidden, open while it is readable.
    static_cast<platform::Button&>(sender).setImage(f->isSecureTextEntry() ? closedImage : openImage);
  });
  field->setRightView(eye);
  // Keeps the toggle visible also when the field is not being edited.
  field->setRightViewMode(platform::TextFieldViewMode::always);
  return field;
}

// The title comes from the UI texts, so validation alerts share one heading and callers pass just
// the message.
std::shared_ptr<AlertView> UiStyle::showValidationAlert(const std::string& message) {
  return AlertView::showMessage(texts().tipAlertTitle(), message, {});
}

}  // namespace sdk

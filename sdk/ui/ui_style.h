#pragma once
// The SDK screens' shared style: the theme colours (the server configuration's values,
// else the screen string table's defaults), the screen card's size and its back and close
// buttons' metrics, the screens' text tables, and ready-made labels, buttons and the
// validation alert in that style.
//
// One per environment (env.shared<UiStyle>(), or shared() for the current one). The two
// screen tables are read from the resource bundle on first use and kept; the colours
// are read afresh on every call, so a new start-up answer shows at once. Main thread.

#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/color.h"
#include "platform/uikit/font.h"
#include "platform/uikit/geometry.h"
#include "sdk/base/color_utils.h"

namespace platform {
class Button;
class Environment;
class Label;
class TextField;
}  // namespace platform

namespace sdk {

class AlertView;
class ScreenStringTable;
class ScreenUiTexts;

class UiStyle {
 public:
  // Used when neither the server nor the string table gives a readable colour.
  static constexpr platform::Color kFallbackBackground{1, 1, 1, 1};
  static constexpr platform::Color kFallbackAccent{0, 122.0 / 255, 1, 1};
  static constexpr platform::Color kFallbackNavButton{0.54, 0.54, 0.56, 1};

  static std::unique_ptr<UiStyle> create(platform::Environment& env);
  // The current environment's style; the process ends with a message without one.
  static UiStyle& shared();

  explicit UiStyle(platform::Environment& env);
  ~UiStyle();
  UiStyle(const UiStyle&) = delete;
  UiStyle& operator=(const UiStyle&) = delete;

  // The environment the style belongs to: what a screen hands its widgets (the main loop,
  // the clock) along with the style.
  platform::Environment& environment() const { return env_; }

  // The screens' views of the two text files (every entry empty when the bundle has
  // none). Safe from any thread.
  const ScreenStringTable& strings();
  const ScreenUiTexts& texts();

  // --- theme colours
  // Background of every SDK screen card.
  platform::Color backgroundColor();
  // Texts, cells and buttons: the theme colour of the alerts, toasts and indicators.
  platform::Color accentColor();
  platform::Color themeColor() { return accentColor(); }
  // The back and close buttons (the screens' tint).
  platform::Color navButtonColor();
  // Titles and secondary texts drawn straight on the card: dark greys on a light card,
  // light greys on a dark one, so a server's dark theme keeps the texts readable.
  platform::Color textColor();
  platform::Color secondaryTextColor();
  static bool isDark(const platform::Color& color);
  // The dark text colour of a light card, also what goes on light fills.
  static constexpr platform::Color kDarkText{0.2, 0.2, 0.2, 1};
  // The title colour for text drawn on `fill` (a server colour): white or the dark text
  // colour, whichever reads better.
  static platform::Color textColorOn(const platform::Color& fill);
  // `preferred` (a server colour used for text) where it is readable on `background`,
  // else textColorOn(background).
  static platform::Color readableOn(const platform::Color& preferred, const platform::Color& background,
                                    double minimum = kReadableContrast);
  // The same for a large title (a button's), which reads at a lower contrast.
  static platform::Color readableTitleOn(const platform::Color& preferred, const platform::Color& background);

  // --- metrics
  platform::Size screenCardSize();
  double navButtonSize();
  double navButtonMargin();
  platform::Font navButtonFont();
  platform::Font titleFont();

  // --- ready-made widgets
  // A label of the text in the system font of `size`, in `color`, centred, on as many
  // lines as it needs.
  std::shared_ptr<platform::Label> makeLabel(const std::string& text, double size,
                                             const platform::Color& color,
                                             platform::FontWeight weight = platform::FontWeight::regular);
  // A button filled with the theme colour (lightened a little, and the plain theme colour
  // while pressed) with a white title.
  std::shared_ptr<platform::Button> makeFilledButton(const std::string& title);
  // Fills the button with `normal` (and `pressed` while pressed) and gives each state the
  // title and tint colour that reads on its fill.
  static void fillButton(platform::Button& button, const platform::Color& normal, const platform::Color& pressed);
  // A white button with a thin border and a title in the theme colour.
  std::shared_ptr<platform::Button> makeOutlinedButton(const std::string& title);
  // A text field of the form-field height with `placeholder` and, when the bundle has the
  // image `iconName`, that image as its left view (always shown).
  std::shared_ptr<platform::TextField> makeIconField(const std::string& iconName, const std::string& placeholder);
  // An icon field with secure entry and an eye button as its right view: tapping the eye
  // toggles secure entry (and its image).
  std::shared_ptr<platform::TextField> makeSecureField(const std::string& iconName, const std::string& placeholder);
  // The screens' validation alert: the tip title, the message and one confirm button.
  std::shared_ptr<AlertView> showValidationAlert(const std::string& message);

 private:
  platform::Color resolve(const std::string* serverValue, const std::string& tableValue,
                          const platform::Color& fallback);

  platform::Environment& env_;
  std::once_flag stringsOnce_, textsOnce_;
  std::shared_ptr<const ScreenStringTable> strings_;
  std::shared_ptr<const ScreenUiTexts> texts_;
};

}  // namespace sdk

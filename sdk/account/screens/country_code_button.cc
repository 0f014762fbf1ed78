#include "sdk/account/screens/country_code_button.h"

#include "platform/foundation/locale.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/view_controller.h"
#include "sdk/account/screens/country_code_picker.h"
#include "sdk/account/screens/login_text_rules.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

CountryCodeButton::CountryCodeButton(UiStyle& style) : style_(style) {
  setAccessibilityIdentifier("countryCodeButton");
  setTitleColor(style_.themeColor());
  titleLabel()->setFont(platform::Font::system(style_.strings().buttonFontSize()));
  auto list = CountryList::load(platform::regionCode(style_.environment()));
  if (const auto* own = list.find(platform::regionCode(style_.environment()))) selected_ = *own;
  updateTitle();
  addTarget(platform::controlEventTouchUpInside, [this](platform::Control&) { openPicker(); });
}

void CountryCodeButton::select(const CountryEntry& entry) {
  selected_ = entry;
  updateTitle();
  if (changed_) changed_();
}

void CountryCodeButton::updateTitle() {
  setTitle(style_.strings().areaCodePrefix() + (selected_ ? selected_->dialCode : std::string()));
}

void CountryCodeButton::openPicker() {
  auto host = host_.lock();
  if (!host || !host->navigationController()) return;
  // The picker holds the button weakly: a choice after the phone screen went is dropped.
  std::weak_ptr<CountryCodeButton> self = std::static_pointer_cast<CountryCodeButton>(shared_from_this());
  auto picker = std::make_shared<CountryCodePicker>(style_, [self](const CountryEntry& entry) {
    if (auto button = self.lock()) button->select(entry);
  });
  host->navigationController()->pushViewController(picker, true);
}

}  // namespace sdk

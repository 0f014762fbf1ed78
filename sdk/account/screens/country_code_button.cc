#include "sdk/account/screens/country_code_button.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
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
  auto list = CountryList::load(platform::regionCode(style_.environment()), shownLanguage(style_.environment()));
  if (const auto* start = startingEntry(list, style_)) selected_ = *start;
  updateTitle();
  addTarget(platform::controlEventTouchUpInside, [this](platform::Control&) { openPicker(); });
}

const CountryEntry* CountryCodeButton::startingEntry(const CountryList& list, UiStyle& style) {
  platform::Environment& env = style.environment();
  if (const auto* own = list.find(platform::regionCode(env))) return own;
  // A region the list lacks: the region of the preferred language's tag ("ru-RU"), else
  // the region the string table gives the language, else the list's first entry, so a
  // number never goes out without a calling code.
  const platform::Json& regions = style.strings().languageRegions();
  for (const std::string& tag : platform::preferredLanguages(env)) {
    // The region subtag: the first two-letter part after the language ("zh-Hans-CN").
    std::size_t start = tag.find_first_of("-_");
    while (start != std::string::npos) {
      std::size_t end = tag.find_first_of("-_", start + 1);
      std::string part = tag.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
      if (part.size() == 2)
        if (const auto* e = list.find(part)) return e;
      start = end;
    }
    const std::string language = platform::languageCode(tag);
    if (regions.is_object() && regions.contains(language) && regions[language].is_string())
      if (const auto* e = list.find(regions[language].get<std::string>())) return e;
  }
  return list.all().empty() ? nullptr : &list.all().front();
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

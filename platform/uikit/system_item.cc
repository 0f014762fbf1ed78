/*
 * Picks the title of a system bar item and makes a button that carries it. Cancel and done come
 * from the translation table; the other items return a fixed symbol whatever the language.
 */
#include "platform/uikit/system_item.h"

#include "platform/foundation/locale.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"

namespace platform {

namespace {

struct Translation {
  std::string_view language;
  std::string_view cancel;
  std::string_view done;
};

// The languages the system translates its items into here; the first is the fallback.
constexpr Translation kTranslations[] = {
    {"en", "Cancel", "Done"},
    {"ru", "Отменить", "Готово"},
};

}  // namespace

std::string systemItemTitle(SystemItem item, std::string_view languageCode) {
  // Starting at the first entry makes it the answer when no language matches.
  const Translation* t = &kTranslations[0];
  for (const auto& candidate : kTranslations)
    if (candidate.language == languageCode) t = &candidate;
  switch (item) {
    case SystemItem::cancel: return std::string(t->cancel);
    case SystemItem::done: return std::string(t->done);
    case SystemItem::refresh: return "\u21BB";
    case SystemItem::action: return "\u2191";
    case SystemItem::bookmarks: return "\u2630";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::shared_ptr<Button> makeSystemItemButton(SystemItem item, const Environment& env) {
  auto button = std::make_shared<Button>(ButtonType::system);
  // Needs at least one preferred language, since front() on an empty list is undefined.
  button->setTitle(systemItemTitle(item, languageCode(preferredLanguages(env).front())));
  button->setTitleColor(colors::systemBlue);
  return button;
}

}  // namespace platform

#pragma once
// The system's own bar items (cancel, refresh, action, bookmarks): buttons with the
// system's title or symbol, the cancel title in the device's language as the system
// translates it. The SDK asks for an item by kind and never spells its text.

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Button;
class Environment;

enum class SystemItem { cancel, done, refresh, action, bookmarks };

// The item's title in the language `languageCode` ("ru"); English for a language the
// system has no translation for. The symbol items have the same title in every language.
std::string systemItemTitle(SystemItem item, std::string_view languageCode);
// A system-type button titled for the device's first preferred language.
std::shared_ptr<Button> makeSystemItemButton(SystemItem item, const Environment& env);

}  // namespace platform

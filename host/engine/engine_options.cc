/*
 * Collects the game's start settings from environment variables and command-line flags, then turns
 * them into a game script and launch options. parse() reads the environment first and the
 * arguments second, so a flag overrides the variable for the same setting. loadScript() and
 * launchOptions() work later on the stored result. Failures answer nullopt and put a reason in the
 * error text when the caller passed one.
 */
#include "host/engine/engine_options.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/foundation/time_zone.h"

namespace host {
namespace {

constexpr std::string_view kLaunchUrlKey = "UIApplicationLaunchOptionsURLKey";

// Describes a flag that takes free text. A single flag points at the member it fills; a repeated
// one has a null pointer and adds to the steps instead.
struct Flag {
  std::string_view name;
  std::optional<std::string> EngineOptions::*single;
  bool repeated;
};

// "on" or "off"; nullopt for anything else.
std::optional<bool> onOff(std::string_view value) {
  if (value == "on") return true;
  if (value == "off") return false;
  return std::nullopt;
}

// A BCP 47 tag as far as the device settings need one: subtags of 1-8 letters or digits
// joined by '-' (or '_'), the first of 2-8 letters.
bool isLanguageTag(std::string_view tag) {
  std::size_t start = 0;
  bool first = true;
  // The bound includes tag.size() so that an empty tag or a trailing separator yields an empty
  // part and is refused. For "en-", start reaches 3, equal to the size, and the part there is
  // empty. For "en-US" it reaches 6 and the loop ends.
  while (start <= tag.size()) {
    std::size_t end = tag.find_first_of("-_", start);
    if (end == std::string_view::npos) end = tag.size();
    std::string_view part = tag.substr(start, end - start);
    if (part.empty() || part.size() > 8) return false;
    for (char c : part) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      // Digits are accepted only after the first subtag, so "es-419" passes and "4s-US" does not.
      if (!letter && !(!first && c >= '0' && c <= '9')) return false;
    }
    if (first && part.size() < 2) return false;
    first = false;
    start = end + 1;
  }
  return true;
}

// Sets one locale setting from its text; false, with the reason, when it is not one.
bool setLocale(platform::LocaleSettings& locale, std::string_view name, std::string_view value, std::string* error) {
  // The reason is written only if the caller wants one; the false answer is the same either way.
  auto fail = [&](const std::string& why) {
    if (error) *error = std::string(name) + ": " + why;
    return false;
  };
  if (name == "--language") {
    // Tags gather in a local list and replace the setting only once all have passed, so a bad
    // entry leaves the earlier languages as they were. An empty entry, as in "en-US,,ru", fails
    // the whole list.
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t end = value.find(',', start);
      if (end == std::string_view::npos) end = value.size();
      std::string_view tag = value.substr(start, end - start);
      if (!isLanguageTag(tag)) return fail("'" + std::string(tag) + "' is not a language tag (en-US, ru, zh-Hans-CN)");
      tags.emplace_back(tag);
      start = end + 1;
    }
    locale.preferredLanguages = std::move(tags);
    return true;
  }
  if (name == "--region") {
    const bool twoLetters = value.size() == 2 && std::isalpha(static_cast<unsigned char>(value[0])) &&
                            std::isalpha(static_cast<unsigned char>(value[1]));
    if (!twoLetters) return fail("'" + std::string(value) + "' is not a two-letter region code (US, RU)");
    // Stored in upper case, so "ru" becomes "RU". The casts matter because the character functions
    // are undefined for negative char values.
    locale.region = {static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))),
                     static_cast<char>(std::toupper(static_cast<unsigned char>(value[1])))};
    return true;
  }
  // Reached for every name not handled above, so a new locale flag needs its own branch before
  // this one.
  if (!platform::TimeZone::named(value))
    return fail("'" + std::string(value) + "' is not a time zone this machine knows (UTC, Europe/Moscow)");
  locale.timeZone = std::string(value);
  return true;
}

struct LocaleFlag {
  std::string_view name;
  const char* variable;
};
// Pairs each flag with its variable. parse() walks this table for both sources, so one entry makes
// a setting available in both.
constexpr LocaleFlag kLocaleFlags[] = {
    {"--language", "GS_LANGUAGE"}, {"--region", "GS_REGION"}, {"--time-zone", "GS_TIME_ZONE"}};

}  // namespace

std::optional<EngineOptions> EngineOptions::parse(int argc, const char* const* argv, const Getenv& getenv,
                                                  std::string* error) {
  EngineOptions options;
  // An empty function skips the environment altogether. Variables that are set but empty count as
  // unset, whereas an empty value for the matching flag is an error.
  if (getenv) {
    if (const char* v = getenv("GS_GAME_SCRIPT"); v && *v) options.scriptFile = v;
    if (const char* v = getenv("GS_GAME_OUTPUT"); v && *v) options.output = v;
    if (const char* v = getenv("GS_STARTUP_HOOKS"); v && *v) {
      std::optional<bool> on = onOff(v);
      if (!on) {
        if (error) *error = "GS_STARTUP_HOOKS must be on or off, not '" + std::string(v) + "'";
        return std::nullopt;
      }
      options.startupHooks = *on;
    }
    for (const LocaleFlag& f : kLocaleFlags)
      if (const char* v = getenv(f.variable); v && *v && !setLocale(options.locale, f.name, v, error)) {
        // Wraps the reason setLocale just wrote, so the message names the variable as well as the
        // flag: GS_REGION=abc gives "GS_REGION (--region: 'abc' is not ...)".
        if (error) *error = std::string(f.variable) + " (" + *error + ")";
        return std::nullopt;
      }
  }
  const Flag flags[] = {
      {"--game-script", &EngineOptions::scriptFile, false},
      {"--game-output", &EngineOptions::output, false},
      {"--launch-url", &EngineOptions::launchUrl, false},
      {"--game-step", nullptr, true},
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    std::size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    const LocaleFlag* localeFlag = nullptr;
    for (const LocaleFlag& f : kLocaleFlags)
      if (f.name == name) localeFlag = &f;
    if (localeFlag) {
      if (eq == std::string_view::npos || eq + 1 == arg.size()) {
        if (error) *error = std::string(name) + " needs a value (" + std::string(name) + "=...)";
        return std::nullopt;
      }
      if (!setLocale(options.locale, name, arg.substr(eq + 1), error)) return std::nullopt;
      continue;
    }
    // Arguments outside these prefixes are skipped without an error. Inside them an unknown name
    // fails, so a misspelt "--game-stpe=x" is reported.
    if (!arg.starts_with("--game-") && !arg.starts_with("--launch-") && !arg.starts_with("--startup-")) continue;
    if (name == "--startup-hooks") {
      std::optional<bool> on = eq == std::string_view::npos ? std::nullopt : onOff(arg.substr(eq + 1));
      if (!on) {
        if (error) *error = "--startup-hooks needs on or off (--startup-hooks=off)";
        return std::nullopt;
      }
      options.startupHooks = *on;
      continue;
    }
    const Flag* flag = nullptr;
    for (const auto& f : flags)
      if (f.name == name) flag = &f;
    if (!flag) {
      if (error) *error = "unknown option " + std::string(name);
      return std::nullopt;
    }
    // Single flags need a non-empty value. A repeated flag needs only the '=', so "--game-step="
    // adds an empty step.
    if (eq == std::string_view::npos || (flag->single && eq + 1 == arg.size())) {
      if (error) *error = std::string(name) + " needs a value (" + std::string(name) + "=...)";
      return std::nullopt;
    }
    std::string value(arg.substr(eq + 1));
    // Steps keep their command-line order, while a single flag given twice keeps its last value.
    if (flag->repeated) options.steps.push_back(std::move(value));
    else options.*(flag->single) = std::move(value);
  }
  return options;
}

std::optional<GameScript> EngineOptions::loadScript(std::string* error) const {
  GameScript script;
  int lines = 0;
  // The file is opened here and not in parse(), so a bad path shows up only when the script is
  // loaded.
  if (scriptFile) {
    std::ifstream in(*scriptFile, std::ios::binary);
    if (!in) {
      if (error) *error = "cannot read the game script " + *scriptFile;
      return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    std::string reason;
    auto parsed = GameScript::parse(body, &reason);
    if (!parsed) {
      if (error) *error = *scriptFile + ", " + reason;
      return std::nullopt;
    }
    script.append(std::move(*parsed));
    for (char c : body) lines += c == '\n';
    if (!body.empty() && body.back() != '\n') ++lines;
  }
  for (const auto& step : steps) {
    std::string reason;
    auto parsed = GameScript::parse(step, &reason, ++lines);
    if (!parsed) {
      if (error) *error = "--game-step, " + reason;
      return std::nullopt;
    }
    // Steps run after the file's content because they are appended to the same script. One bad
    // step discards everything gathered so far.
    script.append(std::move(*parsed));
  }
  return script;
}

// Always answers an object, empty when no launch URL was given.
platform::Json EngineOptions::launchOptions() const {
  platform::Json options = platform::Json::object();
  if (launchUrl) options[std::string(kLaunchUrlKey)] = *launchUrl;
  return options;
}

}  // namespace host

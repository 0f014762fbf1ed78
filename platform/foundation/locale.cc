/*
 * Answers each question from the Environment's locale settings at the time of the call and stores
 * nothing. Missing languages become "en", and a missing or unknown zone becomes UTC.
 */
#include "platform/foundation/locale.h"

#include "platform/foundation/environment.h"
#include "platform/foundation/time_zone.h"

namespace platform {

std::vector<std::string> preferredLanguages(const Environment& env) {
  std::vector<std::string> out;
  for (const auto& tag : env.locale().preferredLanguages)
    if (!tag.empty()) out.push_back(tag);
  if (out.empty()) out.emplace_back("en");
  return out;
}

std::string regionCode(const Environment& env) {
  std::string region = env.locale().region;
  for (char& c : region)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return region;
}

std::shared_ptr<const TimeZone> deviceTimeZone(const Environment& env) {
  const std::string& name = env.locale().timeZone;
  if (!name.empty())
    if (auto zone = TimeZone::named(name)) return zone;
  return TimeZone::utc();
}

std::string timeZoneName(const Environment& env) { return deviceTimeZone(env)->name(); }

std::string languageCode(std::string_view tag) {
  // Without a separator find_first_of gives npos, and substr then takes the whole tag: "en" stays
  // "en", "zh-Hans-CN" becomes "zh".
  std::string out(tag.substr(0, tag.find_first_of("-_")));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace platform

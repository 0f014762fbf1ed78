#pragma once
// The device's language, region and time zone, as the Environment's locale settings hold
// them (the platform's preferredLanguages, regionCode and systemTimeZone).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Environment;
class TimeZone;

// BCP 47 tags, most preferred first ("en-US", "zh-Hans-CN"); never empty ("en" when the
// settings name none).
std::vector<std::string> preferredLanguages(const Environment& env);

// The ISO 3166 region code in upper case ("US"); empty when the settings name none.
std::string regionCode(const Environment& env);

// The IANA name of the device's time zone; "UTC" when the settings name none or a zone
// that the tz database does not know.
std::string timeZoneName(const Environment& env);

// The device's time zone (as timeZoneName). Never null.
std::shared_ptr<const TimeZone> deviceTimeZone(const Environment& env);

// The language subtag of a BCP 47 tag in lower case: "zh" for "zh-Hans-CN", "en" for
// "en_US".
std::string languageCode(std::string_view tag);

}  // namespace platform

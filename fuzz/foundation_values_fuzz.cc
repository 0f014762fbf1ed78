// Untrusted text through the foundation's value parsers: format strings (from the string
// table) with a fixed argument list, date patterns and dates, URLs, percent-encoding,
// Base64 and zone files. None may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/foundation/base64.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/time_zone.h"
#include "platform/foundation/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0: {
      static const platform::Json json = platform::Json::parse(R"({"a":[1,2.5,"x"]})");
      const std::vector<platform::FormatArg> args{"text", 42, -7, 2.5, true, nullptr, &json, std::uint64_t{1} << 63};
      (void)platform::formatString(text, args);
      (void)platform::formatString(text, {});
      break;
    }
    case 1: {
      // The first line is the pattern, the rest the text to parse.
      std::size_t cut = text.find('\n');
      std::string_view pattern = text.substr(0, cut);
      std::string_view value = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
      platform::DateFormatter f(pattern, platform::TimeZone::named("America/New_York"));
      if (auto parsed = f.parse(value)) (void)f.format(*parsed);
      (void)f.format(1700000000.5);
      break;
    }
    case 2: {
      if (auto url = platform::Url::parse(text)) {
        (void)url->queryItems();
        (void)url->withQueryItem(text, text).absoluteString();
        (void)url->decodedPath();
      }
      break;
    }
    case 3:
      (void)platform::removePercentEncoding(text);
      (void)platform::percentEncode(text);
      break;
    case 4:
      if (auto bytes = platform::base64Decode(text)) {
        if (platform::base64Encode(*bytes) != text) __builtin_trap();  // canonical text only
      }
      break;
    case 5:
      if (auto zone = platform::TimeZone::fromTzif("fuzz", text)) {
        (void)zone->offsetAt(1e9);
        (void)zone->instantOfLocal(1e9);
        (void)zone->periodAt(-1e12);
      }
      break;
  }
  return 0;
}

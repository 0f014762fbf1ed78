// Answer bodies and resource files from outside: inflate then parse strictly, and
// decipher then parse. Also checks that compression round-trips whatever it is given.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/foundation/json.h"
#include "sdk/base/gzip.h"
#include "sdk/base/resource_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);

  if (auto inflated = sdk::gunzip(input)) {
    if (!sdk::isGzip(input) && *inflated != std::vector<std::uint8_t>(input.begin(), input.end())) std::abort();
    (void)platform::parseJson(std::span<const std::uint8_t>(*inflated));
  }
  (void)sdk::decipherJson(input);

  // The first byte picks a level (the rest of the range included, which must fail
  // cleanly); what compresses must inflate back to the same bytes.
  if (!sdk::isGzip(input)) {
    double level = size ? (static_cast<int>(data[0]) - 20) / 100.0 : -1.0;
    if (auto packed = sdk::gzip(input, level)) {
      auto back = sdk::gunzip(*packed);
      if (!back || *back != std::vector<std::uint8_t>(input.begin(), input.end())) std::abort();
    } else if (level <= 1.0) {
      std::abort();  // every level from "default" to 1.0 is one zlib has
    }
  }

  auto sealed = sdk::encipherResource(input);
  if (!sealed || sdk::decipherResource(*sealed) != std::vector<std::uint8_t>(input.begin(), input.end()))
    std::abort();
  return 0;
}

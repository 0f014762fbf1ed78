// The store's receipt as the publisher's server gets it (Base64 text of the signed form),
// the signed form's bytes, and the store's catalogue file: nothing may crash whatever the
// bytes, and a receipt that is read back signs and reads to the same receipt.
//
// The first byte picks the input: 0 the Base64 text as it arrives; 1 a payload that the
// harness wraps and signs with the key, so the payload reader is reached past the
// signature check; 2 the catalogue's JSON text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/storekit/receipt.h"
#include "platform/storekit/store_catalogue.h"

namespace {

constexpr std::string_view kKey = "fuzz-store-key";

void checkRoundTrip(const platform::storekit::DecodedReceipt& read) {
  if (!read.receipt) return;
  auto again = platform::storekit::decodeReceipt(platform::storekit::encodeReceipt(*read.receipt, kKey), kKey);
  if (!again.receipt || !(*again.receipt == *read.receipt)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto read = platform::storekit::decodeReceipt(rest, kKey);
      if (!read.receipt) (void)platform::storekit::receiptFaultText(read.fault);
      checkRoundTrip(read);
      break;
    }
    case 1: {
      auto read = platform::storekit::decodeSignedReceipt(platform::storekit::signPayload(rest, kKey), kKey);
      checkRoundTrip(read);
      break;
    }
    default: {
      std::string error;
      auto catalogue = platform::storekit::StoreCatalogue::parse(rest, &error);
      if (catalogue)
        for (const auto& p : catalogue->products)
          (void)platform::storekit::formattedPrice(p.price, p.currency);
      break;
    }
  }
  return 0;
}

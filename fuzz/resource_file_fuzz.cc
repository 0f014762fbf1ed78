// Resource files (plain or enciphered JSON) read and mapped onto the text tables and the
// dialling-code records, then written back: nothing may crash or leak whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sdk/base/area_code.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/base/string_table.h"
#include "sdk/base/ui_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = sdk::ResourceBundleLoader::parseResourceData(bytes);
  if (!value) return 0;
  if (auto table = sdk::fromDictionary<sdk::StringTable>(*value)) {
    (void)sdk::toDictionary(*table);
    (void)table->supportedLanguages().size();
    (void)table->accountRecordKeyMap().size();
  }
  if (auto screen = sdk::fromDictionary<sdk::ScreenStringTable>(*value)) (void)sdk::toDictionary(*screen);
  if (auto texts = sdk::fromDictionary<sdk::UiTexts>(*value)) (void)sdk::toDictionary(*texts);
  for (const auto& code : sdk::fromArray<sdk::AreaCode>(*value)) (void)sdk::toDictionary(*code);
  return 0;
}

#pragma once
// Images of the SDK's resource bundle, stored as PNG files either plain or enciphered
// with the resource cipher.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/uikit/image.h"

namespace platform {
class Environment;
}

namespace sdk {

// The image `name` (a file name inside the bundle, "@2x"/"@3x" before the extension
// giving its scale): the file read as a PNG, else its bytes deciphered and read as a
// PNG. A name without a scale suffix also finds its "@2x"/"@3x" variants and takes the
// one closest to the screen's scale (3 without an application), the name itself
// counting as 1x. Null when there is no bundle, the name is empty, absolute or leads
// out of the bundle ("..") or names a folder, or no candidate file decodes.
platform::ImagePtr bundleImage(std::string_view name);
platform::ImagePtr bundleImage(platform::Environment& env, std::string_view name);

// The folder of the bundle's icons, and the bundle image standing in for a system symbol
// (`symbolName` "envelope.fill" -> "icons/envelope.fill.png"), marked as a template so
// its view draws it in the tint colour. Null for an empty name or a missing icon.
inline constexpr std::string_view kBundleIconFolder = "icons";
platform::ImagePtr bundleSymbolImage(std::string_view symbolName);
platform::ImagePtr bundleSymbolImage(platform::Environment& env, std::string_view symbolName);

// Deciphers the bytes and decodes them as a PNG (scale 1 unless given); null for no
// bytes, fewer than the cipher's key length, or bytes that do not decode.
platform::ImagePtr decipherImage(std::span<const std::uint8_t> bytes, double scale = 1);

}  // namespace sdk

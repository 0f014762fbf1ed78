#pragma once
// Converts between the emulator's own descriptions (scenario files written with the
// SDK's model field names) and the wire form the SDK reads (the members named by each
// model's key map in the string table), walking the SDK's own model descriptors, so a
// renamed member in the string table changes both sides at once.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace sdk {
class ModelClass;
}

namespace server {

class ProtocolTexts;

namespace WireMapping {

// `fields` (a dictionary keyed by field names of `cls`, nested models and lists of
// models likewise) under the members the SDK reads; dotted key paths become nested
// dictionaries. nullopt, with the reason in `error` (naming the field, prefixed with
// `where`), when `fields` is not a dictionary, names a field the class does not have, or
// gives a nested model something other than a dictionary (a list of models something
// other than a list of dictionaries).
std::optional<platform::Json> toWire(const sdk::ModelClass& cls, const platform::Json& fields,
                                     const ProtocolTexts& texts, std::string_view where, std::string* error);

// The value a wire dictionary holds for a field of `cls` (following a dotted key path),
// or null when it has none.
const platform::Json* fieldValue(const sdk::ModelClass& cls, const platform::Json& wire, const std::string& field,
                                 const ProtocolTexts& texts);

// Sets `value` at a dotted key path, creating (or replacing non-dictionary) members on
// the way.
void setPath(platform::Json& object, std::string_view path, platform::Json value);
// The value at a dotted key path, or null.
const platform::Json* findPath(const platform::Json& object, std::string_view path);

}  // namespace WireMapping
}  // namespace server

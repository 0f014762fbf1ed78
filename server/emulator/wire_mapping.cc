/*
 * Turns dictionaries keyed by model field names into the wire form and looks fields up in that
 * form. The conversion checks each name against the class descriptor, calls itself for nested
 * models and lists, and stores each result under the dotted key the protocol texts give. Lookup
 * asks for the same key, so both directions agree on where a field lives. One bad field fails the
 * whole conversion.
 */
#include "server/emulator/wire_mapping.h"

#include "sdk/base/model.h"
#include "server/emulator/protocol_texts.h"

namespace server::WireMapping {
namespace {

std::string knownFields(const sdk::ModelClass& cls) {
  std::string out;
  for (const std::string& name : sdk::propertyNames(cls)) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

void setPath(platform::Json& object, std::string_view path, platform::Json value) {
  platform::Json* at = &object;
  while (true) {
    // A missing member was created as null by the previous turn and becomes a dictionary here; any
    // other non-dictionary on the way is lost. Setting "a.b" to 1 in an empty object gives
    // {"a":{"b":1}}.
    if (!at->is_object()) *at = platform::Json::object();
    std::size_t dot = path.find('.');
    if (dot == std::string_view::npos) {
      (*at)[std::string(path)] = std::move(value);
      return;
    }
    at = &(*at)[std::string(path.substr(0, dot))];
    path.remove_prefix(dot + 1);
  }
}

// The result points into `object` and is good only while that is unchanged. A member that holds
// JSON null gives a pointer to it, not a null pointer.
const platform::Json* findPath(const platform::Json& object, std::string_view path) {
  const platform::Json* at = &object;
  while (true) {
    if (!at->is_object()) return nullptr;
    std::size_t dot = path.find('.');
    auto it = at->find(std::string(path.substr(0, dot)));
    if (it == at->end()) return nullptr;
    if (dot == std::string_view::npos) return &*it;
    at = &*it;
    path.remove_prefix(dot + 1);
  }
}

std::optional<platform::Json> toWire(const sdk::ModelClass& cls, const platform::Json& fields,
                                     const ProtocolTexts& texts, std::string_view where, std::string* error) {
  auto fail = [&](const std::string& reason) -> std::optional<platform::Json> {
    if (error) *error = std::string(where) + ": " + reason;
    return std::nullopt;
  };
  if (!fields.is_object()) return fail("must be a dictionary of " + cls.name() + " fields");
  platform::Json wire = platform::Json::object();
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const std::string& name = it.key();
    const sdk::ModelField* field = cls.findField(name);
    if (!field) return fail("unknown field \"" + name + "\" (" + cls.name() + " has: " + knownFields(cls) + ")");
    platform::Json value = it.value();
    const std::string inner = std::string(where) + "." + name;
    // A null passes through unconverted for models and lists alike, and fields of other kinds are
    // copied without a check of their type.
    if (field->kind == sdk::FieldKind::model && !value.is_null()) {
      auto nested = toWire(field->itemClass(), value, texts, inner, error);
      // The nested call has already written the error with its longer path, such as
      // where.items[1], so it is not wrapped again.
      if (!nested) return std::nullopt;
      value = std::move(*nested);
    } else if (field->kind == sdk::FieldKind::modelList && !value.is_null()) {
      if (!value.is_array()) return fail("field \"" + name + "\" must be a list");
      platform::Json list = platform::Json::array();
      for (std::size_t i = 0; i < value.size(); ++i) {
        auto item = toWire(field->itemClass(), value[i], texts, inner + "[" + std::to_string(i) + "]", error);
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
      }
      value = std::move(list);
    }
    setPath(wire, texts.wireKey(cls, name), std::move(value));
  }
  return wire;
}

const platform::Json* fieldValue(const sdk::ModelClass& cls, const platform::Json& wire, const std::string& field,
                                 const ProtocolTexts& texts) {
  return findPath(wire, texts.wireKey(cls, field));
}

}  // namespace server::WireMapping

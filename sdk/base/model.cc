/*
 * Turns JSON dictionaries into model structs and back by walking the field table of a class and
 * its superclasses. Reading creates the struct through the class's factory, then fill resolves a
 * key path per field and hands the value found to that field's accessor, which calls the
 * converters here and comes back to fill for nested models. Writing makes the same walk in
 * reverse, starting from the model's run-time class. Both directions take their fields from one
 * merged list and look the key map up once per mapped dictionary, so a redeclared name is handled
 * once and paths agree within a call.
 */
#include "sdk/base/model.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "sdk/base/core_hooks.h"
#include "sdk/base/text_values.h"

namespace sdk {

using platform::Json;

namespace {

// Every field of the class and its superclasses, most derived first; a name declared
// again further down the chain is taken from the most derived declaration only.
std::vector<const ModelField*> allFields(const ModelClass& cls) {
  // The pointers lead into the field tables held by the class descriptors, so they stay valid as
  // long as those descriptors do.
  std::vector<const ModelField*> fields;
  fields.reserve(cls.ownFields().size());
  // Names are unique within one class, so only inherited fields need the check.
  for (const ModelField& field : cls.ownFields()) fields.push_back(&field);
  if (!cls.superclass()) return fields;
  std::unordered_set<std::string_view> seen;
  for (const ModelField* field : fields) seen.insert(field->name);
  // insert reports true just for a name not met before. With own fields title and debug over a
  // base listing appCode and title, this adds appCode and skips the base's title.
  for (const ModelClass* c = cls.superclass(); c; c = c->superclass())
    for (const ModelField& field : c->ownFields())
      if (seen.insert(field.name).second) fields.push_back(&field);
  return fields;
}

// The key path of a property: its key-map entry when that is a text, else its name.
std::string_view keyPathFor(const std::optional<Json>& keyMap, const std::string& property) {
  // The result is a view into the key map or into the property's own string, so both must outlive
  // it; a temporary passed here would leave it dangling.
  if (keyMap) {
    auto it = keyMap->find(property);
    if (it != keyMap->end() && it->is_string()) return it->get_ref<const std::string&>();
  }
  return property;
}

// The member at a dotted key path, or null when a step is missing or not a dictionary.
const Json* valueForKeyPath(const Json& dictionary, std::string_view path) {
  const Json* current = &dictionary;
  while (true) {
    std::size_t dot = path.find('.');
    // Without a dot, substr(0, npos) is the whole rest, so the last step needs no separate lookup.
    // "info.kind" looks up info, then kind.
    std::string_view key = path.substr(0, dot);
    if (!current->is_object()) return nullptr;
    auto it = current->find(key);
    if (it == current->end()) return nullptr;
    // Only the pointer moves, nothing is copied; the result stays usable while the caller's
    // dictionary is unchanged.
    current = &*it;
    if (dot == std::string_view::npos) return current;
    path.remove_prefix(dot + 1);
  }
}

// Stores `value` at a dotted key path, replacing any step that is not a dictionary.
void storeAtKeyPath(Json& dictionary, std::string_view path, Json value) {
  Json* current = &dictionary;
  std::size_t dot;
  while ((dot = path.find('.')) != std::string_view::npos) {
    std::string key(path.substr(0, dot));
    // operator[] inserts a null for a missing key, so the next check covers both a missing step
    // and one holding, say, a text: either becomes an empty dictionary.
    Json& next = (*current)[key];
    if (!next.is_object()) next = Json::object();
    current = &next;
    path.remove_prefix(dot + 1);
  }
  (*current)[std::string(path)] = std::move(value);
}

// Clamps to T's range instead of wrapping: 3000000000 read as int gives 2147483647. Each stored
// number type is compared in its own type before the cast.
template <class T>
T saturate(const Json& number) {
  constexpr T lowest = std::numeric_limits<T>::min();
  constexpr T highest = std::numeric_limits<T>::max();
  switch (number.type()) {
    case Json::value_t::boolean:
      return number.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: {
      std::int64_t v = number.get<std::int64_t>();
      if (v < static_cast<std::int64_t>(lowest)) return lowest;
      if (v > static_cast<std::int64_t>(highest)) return highest;
      return static_cast<T>(v);
    }
    case Json::value_t::number_unsigned: {
      std::uint64_t v = number.get<std::uint64_t>();
      // An unsigned value cannot lie below the range, so one bound is enough. 18446744073709551615
      // becomes the int64 maximum.
      if (v > static_cast<std::uint64_t>(highest)) return highest;
      return static_cast<T>(v);
    }
    case Json::value_t::number_float: {
      double v = number.get<double>();
      // NaN compares false with both bounds and would reach the cast, which is undefined for it.
      if (std::isnan(v)) return 0;
      // Truncates toward zero like the platform's intValue; the bounds are compared as
      // doubles (2^63 is exact, so ">=" keeps the cast in range).
      if (v <= static_cast<double>(lowest)) return lowest;
      if (v >= static_cast<double>(highest)) return highest;
      return static_cast<T>(v);
    }
    default:
      return 0;
  }
}

bool isNumberLike(const Json& value) { return value.is_number() || value.is_boolean(); }

// Integers beyond 2^53 may be rounded here, which is why integer targets go through saturate
// instead.
double numberAsDouble(const Json& number) {
  if (number.is_boolean()) return number.get<bool>() ? 1.0 : 0.0;
  return number.get<double>();
}

}  // namespace

namespace model_detail {

// In these converters nullopt means the kind does not fit, and the accessor then leaves the field
// untouched. That differs from a poor text: "abc" still sets a number field, to 0.
std::optional<std::string> toText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (isNumberLike(value)) return numberText(value);
  return std::nullopt;
}

// A number and a text can disagree: the number 0.5 is non-zero and gives true, while the text
// "0.5" gives false.
std::optional<bool> toBool(const Json& value) {
  if (value.is_string()) return textBoolValue(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return numberAsDouble(value) != 0.0;
  return std::nullopt;
}

std::optional<std::int64_t> toInteger(const Json& value) {
  if (value.is_string()) return textIntegerValue(value.get_ref<const std::string&>());
  if (isNumberLike(value)) return saturate<std::int64_t>(value);
  return std::nullopt;
}

std::optional<int> toInt(const Json& value) {
  if (value.is_string()) return textIntValue(value.get_ref<const std::string&>());
  if (isNumberLike(value)) return saturate<int>(value);
  return std::nullopt;
}

std::optional<double> toDouble(const Json& value) {
  if (value.is_string()) return textDoubleValue(value.get_ref<const std::string&>());
  if (isNumberLike(value)) return numberAsDouble(value);
  return std::nullopt;
}

std::optional<float> toFloat(const Json& value) {
  if (value.is_string()) return textFloatValue(value.get_ref<const std::string&>());
  if (isNumberLike(value)) return narrowToFloat(numberAsDouble(value));
  return std::nullopt;
}

std::optional<Json> toJsonField(JsonField kind, const Json& value) {
  switch (kind) {
    case JsonField::number:
      // A boolean is kept as a boolean, so true is written back as true and not as 1.
      if (isNumberLike(value)) return value;
      if (value.is_string()) return textNumberValue(value.get_ref<const std::string&>());
      return std::nullopt;
    case JsonField::array:
      if (value.is_array()) return value;
      return std::nullopt;
    case JsonField::dictionary:
      if (value.is_object()) return value;
      return std::nullopt;
    case JsonField::any:
      return value;
  }
  return std::nullopt;
}

Json floatJson(float value) {
  // The float's own shortest text, read back as a double: 0.1f is written as 0.1, not as
  // the 0.100000001490116 that widening gives.
  if (!std::isfinite(value)) return static_cast<double>(value);
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // Starts as the plain widening, so a failed to_chars still leaves a usable value.
  double widened = value;
  if (error == std::errc()) std::from_chars(buffer, end, widened);
  return widened;
}

void fill(Model& model, const ModelClass& cls, const Json& dictionary) {
  // Held in a local because keyPathFor returns views into it during the loop.
  std::optional<Json> keyMap = CoreHooks::keyMap(cls.effectiveKeyMapEntry());
  for (const ModelField* field : allFields(cls)) {
    const Json* value = valueForKeyPath(dictionary, keyPathFor(keyMap, field->name));
    // A missing member and an explicit null are treated alike: the field keeps what it had.
    if (!value || value->is_null()) continue;
    field->accessor->assign(model, *value);
  }
}

void fatal(const std::string& message) {
  std::fprintf(stderr, "model declaration error: %s\n", message.c_str());
  std::abort();
}

}  // namespace model_detail

ModelClass::ModelClass(std::string name, const ModelClass* superclass, std::string keyMapEntry,
                       std::vector<ModelField> fields, Factory factory)
    : name_(std::move(name)),
      superclass_(superclass),
      keyMapEntry_(std::move(keyMapEntry)),
      fields_(std::move(fields)),
      factory_(factory) {
  // Compares each pair of own names, which allFields relies on being unique. Inherited names are
  // not checked, since a subclass may redeclare one. It runs when the descriptor is built, so a
  // duplicate aborts the process at the first use of the class.
  for (std::size_t i = 0; i < fields_.size(); ++i)
    for (std::size_t j = i + 1; j < fields_.size(); ++j)
      if (fields_[i].name == fields_[j].name)
        model_detail::fatal(name_ + " lists the field \"" + fields_[i].name + "\" twice");
}

const std::string& ModelClass::effectiveKeyMapEntry() const {
  for (const ModelClass* c = this; c; c = c->superclass_)
    if (!c->keyMapEntry_.empty()) return c->keyMapEntry_;
  // Reached when the whole chain is empty; returning the member gives the caller an empty string
  // by reference without a dangling temporary.
  return keyMapEntry_;
}

// Searches from the derived end, the same precedence allFields applies.
const ModelField* ModelClass::findField(std::string_view name) const {
  for (const ModelClass* c = this; c; c = c->superclass_)
    for (const ModelField& field : c->fields_)
      if (field.name == name) return &field;
  return nullptr;
}

const ModelClass* ModelClass::listItemClass(std::string_view property) const {
  const ModelField* field = findField(property);
  // itemClass is a null function pointer for plain fields, so the kind must be checked before it
  // is called.
  if (!field || field->kind != FieldKind::modelList) return nullptr;
  return &field->itemClass();
}

// Compares addresses, which works because a descriptor cannot be copied and describe() returns one
// static instance.
bool ModelClass::isKindOf(const ModelClass& other) const {
  for (const ModelClass* c = this; c; c = c->superclass_)
    if (c == &other) return true;
  return false;
}

std::unique_ptr<Model> fromDictionary(const ModelClass& cls, const Json& value) {
  if (!value.is_object()) return nullptr;
  std::unique_ptr<Model> model = cls.create();
  // The accessors cast the model to the struct that declares each field, so the object must be of
  // class cls or derived from it.
  model_detail::fill(*model, cls, value);
  return model;
}

Json toDictionary(const Model& model) {
  // The virtual call finds the run-time class, so a model passed as its base still writes its
  // derived fields.
  const ModelClass& cls = model.modelClass();
  std::optional<Json> keyMap = CoreHooks::keyMap(cls.effectiveKeyMapEntry());
  Json dictionary = Json::object();
  for (const ModelField* field : allFields(cls)) {
    std::optional<Json> value = field->accessor->read(model);
    if (!value || value->is_null()) continue;
    // Fields are stored in list order and later ones win: a plain "info" is replaced by a later
    // "info.on", and a later plain "info" replaces the nested dictionary.
    storeAtKeyPath(dictionary, keyPathFor(keyMap, field->name), std::move(*value));
  }
  return dictionary;
}

std::vector<std::string> propertyNames(const ModelClass& cls) {
  std::vector<std::string> names;
  for (const ModelField* field : allFields(cls)) names.push_back(field->name);
  return names;
}

std::optional<std::string> propertyTypeName(const ModelClass& cls, std::string_view name) {
  const ModelField* field = cls.findField(name);
  if (!field) return std::nullopt;
  switch (field->kind) {
    case FieldKind::text: return "NSString";
    case FieldKind::number: return "NSNumber";
    case FieldKind::boolean: return "BOOL";
    case FieldKind::doubleValue: return "double";
    case FieldKind::floatValue: return "float";
    case FieldKind::intValue: return "int";
    case FieldKind::integer: return "NSInteger";
    case FieldKind::model: return field->itemClass().name();
    case FieldKind::modelList: return "NSArray";
    case FieldKind::array: return "NSArray";
    case FieldKind::dictionary: return "NSDictionary";
    // Gives the same answer as an unknown name; findField tells the two apart.
    case FieldKind::any: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace sdk

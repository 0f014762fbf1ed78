#pragma once
// Models are plain structs with a field table; the mapping walks that table to fill a
// model from a JSON dictionary (every server answer, stored record and text table goes
// through it) and to write a model back as a dictionary.
//
// Declaring a model:
//
//   struct LoginWay : sdk::ModelOf<LoginWay> {
//     std::optional<std::string> type;
//     std::optional<bool> enabled;
//     std::shared_ptr<Icon> icon;                               // a nested model
//     std::optional<std::vector<std::shared_ptr<Icon>>> icons;  // a list of models
//     std::optional<platform::Json> order;                      // an NSNumber
//
//     static const sdk::ModelClass& describe() {
//       static const sdk::ModelClass cls = sdk::ModelClass::of<LoginWay>(
//           "LoginWay", "loginWayKeyMap",
//           sdk::field("type", &LoginWay::type), sdk::field("enabled", &LoginWay::enabled),
//           sdk::field("icon", &LoginWay::icon), sdk::field("icons", &LoginWay::icons),
//           sdk::field("order", &LoginWay::order, sdk::JsonField::number));
//       return cls;
//     }
//   };
//
// A subclass derives from `sdk::ModelOf<Derived, Base>` and lists only its own fields;
// the base's come after them. The type name of each field follows from the member's
// type; a `platform::Json` member says which kind it holds. Every field has an absent
// state (nullopt, null pointer) distinct from "" and 0, so `toDictionary` writes only
// what was set.
//
// The key map of a class is a string-table entry named by the class (empty: none; a
// class without one uses its nearest superclass's). It is looked up through CoreHooks
// on every mapping call: property name -> key path, where a dotted path "a.b" reads the
// member b of the member a and is written back nested. Without a key map (or without an
// environment) every field uses its own name.
//
// Conversion of a member's value V into a field (null leaves the field unset):
// - text field: a text as is; a number as its platform text (true "1", 3.0 "3");
// - BOOL, int, NSInteger, double, float: a text read leniently (text_values.h), a
//   number converted (saturating at the type's limits, booleans as 0 and 1);
// - NSNumber: a number or boolean as is; a text read leniently ("12ab" 12, "abc" 0);
// - NSArray / NSDictionary: a list / a dictionary as is; "id": any value as is;
// - nested model: a dictionary mapped to the model class;
// - list of models: every dictionary element mapped to the item class. Elements that
//   are not dictionaries cannot be held by a typed model list and are dropped.
// A value of a kind the field cannot hold (a dictionary into a text, a text into a
// nested model or a list, a list into a number) leaves the field unset: the platform
// would have stored an object of the wrong type there.
//
// All of it is safe to call from any thread for distinct model objects.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/json.h"

namespace sdk {

class ModelClass;
class Model;

// ---- The mapping --------------------------------------------------------------------

// A new model of class M filled from `value`, or null when `value` is not a dictionary.
template <class M>
std::shared_ptr<M> fromDictionary(const platform::Json& value);
// One model per dictionary element of `value`, in order; other elements are dropped. An
// empty list when `value` is not a list.
template <class M>
std::vector<std::shared_ptr<M>> fromArray(const platform::Json& value);
// The same for a class known only at run time.
std::unique_ptr<Model> fromDictionary(const ModelClass& cls, const platform::Json& value);
// The set fields of `model` (nested models and lists of models as dictionaries), under
// their key paths.
platform::Json toDictionary(const Model& model);
// The class's own field names first, then each superclass's, without repeats.
std::vector<std::string> propertyNames(const ModelClass& cls);
// "NSString", "NSNumber", "BOOL", "double", "float", "int", "NSInteger", a model class
// name, "NSArray", "NSDictionary"; nullopt for an "id" field or an unknown name.
std::optional<std::string> propertyTypeName(const ModelClass& cls, std::string_view name);

// ---- Models -------------------------------------------------------------------------

class Model {
 public:
  virtual ~Model() = default;
  virtual const ModelClass& modelClass() const = 0;

 protected:
  Model() = default;
  Model(const Model&) = default;
  Model& operator=(const Model&) = default;
};

// The base every model struct derives from: `struct M : ModelOf<M>` or, for a subclass,
// `struct D : ModelOf<D, M>`. M must have `static const ModelClass& describe()`.
template <class Derived, class Base = Model>
struct ModelOf : Base {
  using SuperModel = Base;
  const ModelClass& modelClass() const override { return Derived::describe(); }
};

// ---- Field tables -------------------------------------------------------------------

enum class FieldKind { text, number, boolean, doubleValue, floatValue, intValue, integer, model, modelList, array, dictionary, any };

// What a `std::optional<platform::Json>` member holds.
enum class JsonField {
  number,      // "NSNumber": a Json number or boolean
  array,       // "NSArray": an untyped list
  dictionary,  // "NSDictionary"
  any,         // "id": any value
};

class FieldAccessor {
 public:
  virtual ~FieldAccessor() = default;
  // Converts `value` (never null) by the field's rules and assigns it; leaves the field
  // as it was when the value is of a kind the field cannot hold.
  virtual void assign(Model& model, const platform::Json& value) const = 0;
  // The field's value as it goes into a dictionary; nullopt when unset.
  virtual std::optional<platform::Json> read(const Model& model) const = 0;
};

struct ModelField {
  std::string name;
  FieldKind kind;
  // The class of a nested model or of a model list's items (resolved when asked, so
  // models may refer to each other or to themselves).
  const ModelClass& (*itemClass)() = nullptr;
  std::shared_ptr<const FieldAccessor> accessor;
};

// A field entry made by `field()`, tagged with the struct that declares the member.
template <class Owner>
struct FieldSpec {
  ModelField field;
};

namespace model_detail {

std::optional<std::string> toText(const platform::Json& value);
std::optional<bool> toBool(const platform::Json& value);
std::optional<std::int64_t> toInteger(const platform::Json& value);
std::optional<int> toInt(const platform::Json& value);
std::optional<double> toDouble(const platform::Json& value);
std::optional<float> toFloat(const platform::Json& value);
std::optional<platform::Json> toJsonField(JsonField kind, const platform::Json& value);
platform::Json floatJson(float value);
void fill(Model& model, const ModelClass& cls, const platform::Json& dictionary);
[[noreturn]] void fatal(const std::string& message);

template <class T>
struct ModelPointer : std::false_type {};
template <class M>
struct ModelPointer<std::shared_ptr<M>> : std::is_base_of<Model, M> {
  using Item = M;
};
template <class T>
struct ModelList : std::false_type {};
template <class M>
struct ModelList<std::optional<std::vector<std::shared_ptr<M>>>> : std::is_base_of<Model, M> {
  using Item = M;
};

template <class T>
constexpr FieldKind kindOf() {
  if constexpr (std::is_same_v<T, std::optional<std::string>>) return FieldKind::text;
  else if constexpr (std::is_same_v<T, std::optional<bool>>) return FieldKind::boolean;
  else if constexpr (std::is_same_v<T, std::optional<double>>) return FieldKind::doubleValue;
  else if constexpr (std::is_same_v<T, std::optional<float>>) return FieldKind::floatValue;
  else if constexpr (std::is_same_v<T, std::optional<int>>) return FieldKind::intValue;
  else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) return FieldKind::integer;
  else if constexpr (ModelPointer<T>::value) return FieldKind::model;
  else if constexpr (ModelList<T>::value) return FieldKind::modelList;
  else return FieldKind::any;
}

template <class T>
constexpr bool isMappable = !std::is_same_v<T, std::optional<platform::Json>> &&
                            (kindOf<T>() != FieldKind::any);

template <class Owner, class T>
class MemberAccessor final : public FieldAccessor {
 public:
  MemberAccessor(T Owner::*member, JsonField json) : member_(member), json_(json) {}

  void assign(Model& model, const platform::Json& value) const override {
    T& slot = static_cast<Owner&>(model).*member_;
    if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (auto converted = toText(value)) slot = std::move(*converted);
    } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
      if (auto converted = toBool(value)) slot = *converted;
    } else if constexpr (std::is_same_v<T, std::optional<double>>) {
      if (auto converted = toDouble(value)) slot = *converted;
    } else if constexpr (std::is_same_v<T, std::optional<float>>) {
      if (auto converted = toFloat(value)) slot = *converted;
    } else if constexpr (std::is_same_v<T, std::optional<int>>) {
      if (auto converted = toInt(value)) slot = *converted;
    } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
      if (auto converted = toInteger(value)) slot = *converted;
    } else if constexpr (std::is_same_v<T, std::optional<platform::Json>>) {
      if (auto converted = toJsonField(json_, value)) slot = std::move(*converted);
    } else if constexpr (ModelPointer<T>::value) {
      if (value.is_object()) slot = fromDictionary<typename ModelPointer<T>::Item>(value);
    } else if constexpr (ModelList<T>::value) {
      // A typed list holds models only: elements that are not dictionaries are dropped.
      if (value.is_array()) slot = fromArray<typename ModelList<T>::Item>(value);
    }
  }

  std::optional<platform::Json> read(const Model& model) const override {
    const T& slot = static_cast<const Owner&>(model).*member_;
    if constexpr (ModelPointer<T>::value) {
      if (!slot) return std::nullopt;
      return toDictionary(*slot);
    } else {
      if (!slot) return std::nullopt;
      if constexpr (ModelList<T>::value) {
        platform::Json list = platform::Json::array();
        for (const auto& item : *slot)
          if (item) list.push_back(toDictionary(*item));  // a null element carries nothing
        return list;
      } else if constexpr (std::is_same_v<T, std::optional<float>>) {
        return floatJson(*slot);
      } else {
        return platform::Json(*slot);
      }
    }
  }

 private:
  T Owner::*member_;
  JsonField json_;
};

template <class Owner, class T>
FieldSpec<Owner> makeField(std::string name, T Owner::*member, JsonField json) {
  static_assert(std::is_base_of_v<Model, Owner>, "fields belong to a model struct");
  ModelField field;
  field.name = std::move(name);
  if constexpr (std::is_same_v<T, std::optional<platform::Json>>) {
    field.kind = json == JsonField::number       ? FieldKind::number
                 : json == JsonField::array      ? FieldKind::array
                 : json == JsonField::dictionary ? FieldKind::dictionary
                                                 : FieldKind::any;
  } else {
    field.kind = kindOf<T>();
  }
  if constexpr (ModelPointer<T>::value) field.itemClass = &ModelPointer<T>::Item::describe;
  if constexpr (ModelList<T>::value) field.itemClass = &ModelList<T>::Item::describe;
  field.accessor = std::make_shared<const MemberAccessor<Owner, T>>(member, json);
  return FieldSpec<Owner>{std::move(field)};
}

}  // namespace model_detail

// A field of a model struct: `field("name", &M::name)`. Supported members:
// std::optional of std::string, bool, double, float, int, std::int64_t (NSInteger);
// std::shared_ptr<N> for a nested model N; std::optional<std::vector<std::shared_ptr<N>>>
// for a list of models N.
template <class Owner, class T>
FieldSpec<Owner> field(std::string name, T Owner::*member) {
  static_assert(!std::is_same_v<T, std::optional<platform::Json>>,
                "a platform::Json field needs its kind: field(name, &M::member, JsonField::number)");
  static_assert(model_detail::isMappable<T>,
                "unsupported field type: use std::optional<std::string|bool|double|float|int|std::int64_t>, "
                "std::shared_ptr<Model>, std::optional<std::vector<std::shared_ptr<Model>>> or "
                "std::optional<platform::Json> with a JsonField kind");
  return model_detail::makeField(std::move(name), member, JsonField::any);
}

// A `std::optional<platform::Json>` field holding a number, a list, a dictionary or anything.
template <class Owner>
FieldSpec<Owner> field(std::string name, std::optional<platform::Json> Owner::*member, JsonField kind) {
  return model_detail::makeField(std::move(name), member, kind);
}

// ---- Model classes ------------------------------------------------------------------

// The descriptor of one model class: its name, superclass, own fields, key-map entry and
// factory. Built once per class (a function-local static) and never copied.
class ModelClass {
 public:
  using Factory = std::unique_ptr<Model> (*)();

  // The descriptor of M, which derives from ModelOf<M, Base>. `fields` are M's own
  // members only (a member of a base belongs to the base's table).
  template <class M, class... Owners>
  static ModelClass of(std::string name, std::string keyMapEntry, FieldSpec<Owners>... fields) {
    static_assert(std::is_base_of_v<ModelOf<M, typename M::SuperModel>, M>,
                  "a model struct derives from sdk::ModelOf<itself> or sdk::ModelOf<itself, Base>");
    static_assert((std::is_same_v<Owners, M> && ...),
                  "a field table lists only the class's own members; inherited ones belong to the base's table");
    const ModelClass* superclass = nullptr;
    if constexpr (!std::is_same_v<typename M::SuperModel, Model>) superclass = &M::SuperModel::describe();
    std::vector<ModelField> list;
    list.reserve(sizeof...(fields));
    (list.push_back(std::move(fields.field)), ...);
    return ModelClass(std::move(name), superclass, std::move(keyMapEntry), std::move(list),
                      []() -> std::unique_ptr<Model> { return std::make_unique<M>(); });
  }

  ModelClass(const ModelClass&) = delete;
  ModelClass& operator=(const ModelClass&) = delete;

  const std::string& name() const { return name_; }
  const ModelClass* superclass() const { return superclass_; }
  const std::vector<ModelField>& ownFields() const { return fields_; }
  // This class's own key-map entry name (may be empty).
  const std::string& keyMapEntry() const { return keyMapEntry_; }
  // The entry in force: this class's, else the nearest superclass's; empty for none.
  const std::string& effectiveKeyMapEntry() const;
  std::unique_ptr<Model> create() const { return factory_(); }
  // The most derived field of that name, or null.
  const ModelField* findField(std::string_view name) const;
  // The item class of a list-of-models field, or null.
  const ModelClass* listItemClass(std::string_view property) const;
  // True when this class is `other` or derives from it.
  bool isKindOf(const ModelClass& other) const;

 private:
  ModelClass(std::string name, const ModelClass* superclass, std::string keyMapEntry,
             std::vector<ModelField> fields, Factory factory);

  std::string name_;
  const ModelClass* superclass_;
  std::string keyMapEntry_;
  std::vector<ModelField> fields_;
  Factory factory_;
};

// ---- Template definitions -----------------------------------------------------------

template <class M>
std::shared_ptr<M> fromDictionary(const platform::Json& value) {
  static_assert(std::is_base_of_v<Model, M>, "fromDictionary maps onto models");
  if (!value.is_object()) return nullptr;
  auto model = std::make_shared<M>();
  model_detail::fill(*model, model->modelClass(), value);
  // A text table keeps what it was filled from, for its subsystems' views.
  if constexpr (requires { model->keepSource(value); }) model->keepSource(value);
  return model;
}

template <class M>
std::vector<std::shared_ptr<M>> fromArray(const platform::Json& value) {
  std::vector<std::shared_ptr<M>> list;
  if (!value.is_array()) return list;
  list.reserve(value.size());
  for (const auto& element : value)
    if (element.is_object()) list.push_back(fromDictionary<M>(element));
  return list;
}

}  // namespace sdk

#pragma once
// Field-table entries for models whose values are computed by getters on every read
// (AppIdentity, DeviceRecord) rather than held in members: toDictionary calls the getter,
// and the mapping hands an incoming value to the setter when there is one (a field
// without a setter ignores incoming values).
//
//   sdk::computedField("bundleId", &AppIdentity::bundleId)
//   sdk::computedField("deviceId", &AppIdentity::deviceId, &AppIdentity::setDeviceId)
//
// Getters return std::optional<std::string> (a text field) or std::optional<bool> (a
// BOOL field); nullopt leaves the entry out of the dictionary.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"

namespace sdk {
namespace model_detail {

template <class Owner, class T>
class ComputedAccessor final : public FieldAccessor {
 public:
  using Getter = std::optional<T> (Owner::*)() const;
  using Setter = void (Owner::*)(const std::optional<T>&);

  ComputedAccessor(Getter getter, Setter setter) : getter_(getter), setter_(setter) {}

  void assign(Model& model, const platform::Json& value) const override {
    if (!setter_) return;
    std::optional<T> converted;
    if constexpr (std::is_same_v<T, std::string>) converted = toText(value);
    else converted = toBool(value);
    if (converted) (static_cast<Owner&>(model).*setter_)(converted);
  }

  std::optional<platform::Json> read(const Model& model) const override {
    std::optional<T> value = (static_cast<const Owner&>(model).*getter_)();
    if (!value) return std::nullopt;
    return platform::Json(*value);
  }

 private:
  Getter getter_;
  Setter setter_;
};

}  // namespace model_detail

template <class Owner, class T>
FieldSpec<Owner> computedField(std::string name, std::optional<T> (Owner::*getter)() const,
                               void (Owner::*setter)(const std::optional<T>&) = nullptr) {
  static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, bool>,
                "computed fields are texts or booleans");
  static_assert(std::is_base_of_v<Model, Owner>, "fields belong to a model struct");
  ModelField field;
  field.name = std::move(name);
  field.kind = std::is_same_v<T, std::string> ? FieldKind::text : FieldKind::boolean;
  field.accessor = std::make_shared<const model_detail::ComputedAccessor<Owner, T>>(getter, setter);
  return FieldSpec<Owner>{std::move(field)};
}

}  // namespace sdk

// JSON from outside mapped onto models (nested models, model lists, inheritance, dotted
// key paths) and written back. Writing back and mapping again must be stable: the second
// round gives the same dictionary as the first.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "fuzz/fuzz_world.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "sdk/base/core_hooks.h"
#include "sdk/base/model.h"

namespace {

using platform::Json;

// The small leaf model. It is mapped on its own and also reached through Way, once as a single
// nested model and once as a list.
struct Icon : sdk::ModelOf<Icon> {
  std::optional<std::string> url;
  std::optional<int> size;
  std::optional<float> scale;
  static const sdk::ModelClass& describe() {
    static const sdk::ModelClass cls = sdk::ModelClass::of<Icon>(
        "Icon", "iconKeyMap", sdk::field("url", &Icon::url), sdk::field("size", &Icon::size),
        sdk::field("scale", &Icon::scale));
    return cls;
  }
};

// Holds one field for each shape the mapper has to handle: plain values, raw JSON limited to a
// number, array or dictionary, raw JSON of any kind, a nested model and a list of models. A new
// kind of field is fuzzed only once it is added here and listed in describe().
struct Way : sdk::ModelOf<Way> {
  std::optional<std::string> type;
  std::optional<bool> enabled;
  std::optional<std::int64_t> order;
  std::optional<double> weight;
  std::optional<Json> count;
  std::optional<Json> tags;
  std::optional<Json> extra;
  std::optional<Json> anything;
  std::shared_ptr<Icon> icon;
  std::optional<std::vector<std::shared_ptr<Icon>>> icons;
  static const sdk::ModelClass& describe() {
    static const sdk::ModelClass cls = sdk::ModelClass::of<Way>(
        "Way", "wayKeyMap", sdk::field("type", &Way::type), sdk::field("enabled", &Way::enabled),
        sdk::field("order", &Way::order), sdk::field("weight", &Way::weight),
        sdk::field("count", &Way::count, sdk::JsonField::number),
        sdk::field("tags", &Way::tags, sdk::JsonField::array),
        sdk::field("extra", &Way::extra, sdk::JsonField::dictionary),
        sdk::field("anything", &Way::anything, sdk::JsonField::any), sdk::field("icon", &Way::icon),
        sdk::field("icons", &Way::icons));
    return cls;
  }
};

// Inherits Way's fields and declares a second "type", a number where the base has text, so one key
// name stands for two members of different types. The children list refers back to this same type,
// so the input decides how deep the mapping recurses.
struct SpecialWay : sdk::ModelOf<SpecialWay, Way> {
  std::optional<std::int64_t> type;  // hides the base's text
  std::optional<std::vector<std::shared_ptr<SpecialWay>>> children;
  static const sdk::ModelClass& describe() {
    static const sdk::ModelClass cls = sdk::ModelClass::of<SpecialWay>(
        "SpecialWay", "", sdk::field("type", &SpecialWay::type), sdk::field("children", &SpecialWay::children));
    return cls;
  }
};

// The environment only carries the key-map hook here.
fuzzing::FuzzWorld g_world;

template <class M>
void roundTrip(const Json& input) {
  // An object has to map, however wrong its members are, so a null model aborts for object input
  // and is accepted for other JSON.
  auto model = sdk::fromDictionary<M>(input);
  if (!model) {
    if (input.is_object()) std::abort();
    return;
  }
  // The input itself is not compared, since mapping may drop or convert members. The first written
  // dictionary is the reference, and mapping it again must reproduce it exactly.
  Json first = sdk::toDictionary(*model);
  auto again = sdk::fromDictionary<M>(first);
  if (!again || sdk::toDictionary(*again) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_world.start("gs-mapping-fuzz");
  // Installed before the first input. With these maps Way's type is read from {"info": {"kind":
  // ...}} and Icon's url from "src"; other names get no map.
  g_world.env->shared<sdk::CoreHooks>().setKeyMapSource([](std::string_view name) -> std::optional<Json> {
    if (name == "wayKeyMap") return Json{{"type", "info.kind"}, {"enabled", "info.flags.on"}, {"icon", "media.icon"}};
    if (name == "iconKeyMap") return Json{{"url", "src"}};
    return std::nullopt;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<Json> input = platform::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!input) return 0;
  roundTrip<Way>(*input);
  roundTrip<SpecialWay>(*input);
  roundTrip<Icon>(*input);
  for (const auto& way : sdk::fromArray<SpecialWay>(*input)) (void)sdk::toDictionary(*way);
  // This overload takes the class description as a run-time value instead of a template argument,
  // so the same input also goes through the type-erased path.
  if (auto erased = sdk::fromDictionary(SpecialWay::describe(), *input)) (void)sdk::toDictionary(*erased);
  return 0;
}

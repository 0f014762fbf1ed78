/*
 * Converts the store's knobs between JSON and StoreKnobs and keeps them in a file under the app's
 * library folder. Reading is lenient and falls back to defaults, whereas writing requires a JSON
 * object and reports failure. Both write functions end in writeStoreKnobsText, so its check and
 * file mode apply to either. Nothing is cached here: each readStoreKnobs call reads the file
 * again.
 */
#include "platform/storekit/store_knobs.h"

#include <array>
#include <utility>

#include "platform/foundation/app_container.h"
#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"

namespace platform::storekit {

namespace {

// Used in both directions. An action without an entry here could not be read, and toJson would
// leave out "player", which reads back as ask.
constexpr std::array<std::pair<const char*, PlayerAction>, 5> kPlayerNames{{
    {"ask", PlayerAction::ask},
    {"buy", PlayerAction::buy},
    {"cancel", PlayerAction::cancel},
    {"fail", PlayerAction::fail},
    {"defer", PlayerAction::defer},
}};

// Only a JSON true counts; the number 1 or the text "true" gives false.
bool flag(const Json& value, const char* name) {
  auto it = value.find(name);
  return it != value.end() && it->is_boolean() && it->get<bool>();
}

// Empty for a missing member or one that is not an integer, so the text "16" is ignored rather
// than converted.
std::optional<int> integer(const Json& value, const char* name) {
  auto it = value.find(name);
  if (it == value.end() || !it->is_number_integer()) return std::nullopt;
  return static_cast<int>(it->get<std::int64_t>());
}

}  // namespace

StoreKnobs StoreKnobs::fromJson(const Json& value) {
  StoreKnobs knobs;
  if (!value.is_object()) return knobs;
  // A name that is not in the table leaves the default action in place.
  if (auto it = value.find("player"); it != value.end() && it->is_string())
    for (const auto& [name, action] : kPlayerNames)
      if (it->get<std::string>() == name) knobs.player = action;
  knobs.failCode = integer(value, "failCode").value_or(0);
  // A negative delay is ignored like a missing one; 0 is kept and differs from having no delay.
  if (auto it = value.find("approveDeferredAfter"); it != value.end() && it->is_number() && it->get<double>() >= 0)
    knobs.approveDeferredAfter = it->get<double>();
  knobs.approveDeferred = flag(value, "approveDeferred");
  knobs.receiptMissing = flag(value, "receiptMissing");
  knobs.refreshFailCode = integer(value, "refreshFailCode");
  knobs.productsFailCode = integer(value, "productsFailCode");
  if (auto it = value.find("productsAnswerIdentifier"); it != value.end() && it->is_string())
    knobs.productsAnswerIdentifier = it->get<std::string>();
  knobs.redeliverWithoutApplicationUsername = flag(value, "redeliverWithoutApplicationUsername");
  knobs.redeliverWithoutIdentifier = flag(value, "redeliverWithoutIdentifier");
  return knobs;
}

Json StoreKnobs::toJson() const {
  Json out = Json::object();
  for (const auto& [name, action] : kPlayerNames)
    if (action == player) out["player"] = name;
  out["failCode"] = failCode;
  if (approveDeferredAfter) out["approveDeferredAfter"] = *approveDeferredAfter;
  out["approveDeferred"] = approveDeferred;
  out["receiptMissing"] = receiptMissing;
  // Optional members are written only when set, because a present code means failure even when it
  // is 0. Writing 0 for an unset code would make the requests fail after a read back.
  if (refreshFailCode) out["refreshFailCode"] = *refreshFailCode;
  if (productsFailCode) out["productsFailCode"] = *productsFailCode;
  if (productsAnswerIdentifier) out["productsAnswerIdentifier"] = *productsAnswerIdentifier;
  out["redeliverWithoutApplicationUsername"] = redeliverWithoutApplicationUsername;
  out["redeliverWithoutIdentifier"] = redeliverWithoutIdentifier;
  return out;
}

std::filesystem::path storeKnobsPath(const Environment& env) {
  return libraryDirectory(env) / "StoreKit" / "knobs.json";
}

StoreKnobs readStoreKnobs(const Environment& env) {
  std::optional<std::string> text = readFile(storeKnobsPath(env));
  if (!text) return {};
  std::optional<Json> value = parseJson(*text);
  return value ? StoreKnobs::fromJson(*value) : StoreKnobs{};
}

bool writeStoreKnobs(const Environment& env, const StoreKnobs& knobs) {
  return writeStoreKnobsText(env, toJsonText(knobs.toJson()));
}

// Stores the parsed object itself without passing it through StoreKnobs, so members that fromJson
// does not know are kept.
bool writeStoreKnobsText(const Environment& env, std::string_view jsonText) {
  std::optional<Json> value = parseJson(jsonText);
  if (!value || !value->is_object()) return false;
  const std::filesystem::path path = storeKnobsPath(env);
  // The folder must exist before the file can be written into it.
  if (!createPrivateFolders(path.parent_path())) return false;
  // Mode 0600 lets only the file's owner read and write it.
  return writeFileAtomically(path, toJsonText(*value), 0600);
}

}  // namespace platform::storekit

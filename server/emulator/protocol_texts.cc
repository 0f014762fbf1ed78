/*
 * Loads the string table and answers questions about the wire format from it. Both factories end
 * in the private constructor, which keeps the raw dictionary beside a typed view of the same
 * table. Key maps come from the dictionary, paths and signature parts from the typed view.
 */
#include "server/emulator/protocol_texts.h"

#include "sdk/base/model.h"
#include "sdk/base/resource_bundle_loader.h"

namespace server {
namespace {

// Static, so that keyMapFor can return a reference that outlives the call.
const platform::Json& emptyObject() {
  static const platform::Json empty = platform::Json::object();
  return empty;
}

}  // namespace

std::optional<ProtocolTexts> ProtocolTexts::load(const std::filesystem::path& file, std::string* error) {
  std::optional<platform::Json> value = sdk::ResourceBundleLoader::loadResourceFile(file);
  if (!value || !value->is_object()) {
    if (error) *error = "cannot read the string table " + file.string() + " (missing, or not a JSON dictionary)";
    return std::nullopt;
  }
  return fromDictionary(*value);
}

std::optional<ProtocolTexts> ProtocolTexts::fromDictionary(const platform::Json& table) {
  if (!table.is_object()) return std::nullopt;
  std::shared_ptr<const sdk::StringTable> typed = sdk::fromDictionary<sdk::StringTable>(table);
  if (!typed) return std::nullopt;
  return ProtocolTexts(std::make_shared<const platform::Json>(table), std::move(typed));
}

const platform::Json& ProtocolTexts::keyMapFor(const sdk::ModelClass& cls) const {
  const std::string& entry = cls.effectiveKeyMapEntry();
  if (entry.empty()) return emptyObject();
  auto it = dictionary_->find(entry);
  if (it == dictionary_->end() || !it->is_object()) return emptyObject();
  return *it;
}

// With the map {"uid": "u"}, the field "uid" travels as "u"; a missing, non-string or empty entry
// leaves "uid".
std::string ProtocolTexts::wireKey(const sdk::ModelClass& cls, const std::string& field) const {
  const platform::Json& map = keyMapFor(cls);
  auto it = map.find(field);
  if (it != map.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  return field;
}

std::string ProtocolTexts::initPath() const {
  // The format with an empty host in place of its "%@".
  std::string path = table().initUrlFormat();
  // "%@/sdk/init" becomes "/sdk/init".
  if (std::size_t at = path.find("%@"); at != std::string::npos) path.erase(at, 2);
  return path;
}

std::string ProtocolTexts::signaturePrefix() const {
  const std::string& format = table().signatureQueryFormat();
  std::size_t at = format.find("%@");
  return at == std::string::npos ? format : format.substr(0, at);
}

// For "?s=%@&v=1" the prefix is "?s=" and the suffix "&v=1"; without a placeholder the prefix is
// the whole format and the suffix empty.
std::string ProtocolTexts::signatureSuffix() const {
  const std::string& format = table().signatureQueryFormat();
  std::size_t at = format.find("%@");
  return at == std::string::npos ? std::string() : format.substr(at + 2);
}

}  // namespace server

#pragma once
// The string table the SDK ships, as the emulator reads it: the same file (plain or
// enciphered), so member names, status values, the signature format and the paths agree
// with the SDK by construction.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/json.h"
#include "sdk/base/string_table.h"
#include "sdk/net/net_strings.h"

namespace sdk {
class ModelClass;
}

namespace server {

class ProtocolTexts {
 public:
  // Reads the string-table file (plain JSON or enciphered with the resource cipher);
  // nullopt, with the reason in `error`, when it cannot be read or is not a dictionary.
  static std::optional<ProtocolTexts> load(const std::filesystem::path& file, std::string* error = nullptr);
  // From a string-table dictionary already in memory; nullopt when it is not one.
  static std::optional<ProtocolTexts> fromDictionary(const platform::Json& table);

  // The typed entries (accessors named like the entries).
  const sdk::NetStrings& table() const { return table_->view<sdk::NetStrings>(); }
  // The raw dictionary (key maps are read from it).
  const platform::Json& dictionary() const { return *dictionary_; }

  // The key map in force for a model class (its own, else its nearest superclass's);
  // an empty object when there is none.
  const platform::Json& keyMapFor(const sdk::ModelClass& cls) const;
  // The member (or dotted key path) under which a model field travels: the key map's
  // entry, else the field's own name.
  std::string wireKey(const sdk::ModelClass& cls, const std::string& field) const;

  // The path of the init URL (initUrlFormat filled with an empty host), e.g. "/sdk/init".
  std::string initPath() const;
  // The text before and after the signature in signatureQueryFormat.
  std::string signaturePrefix() const;
  std::string signatureSuffix() const;

 private:
  ProtocolTexts(std::shared_ptr<const platform::Json> dictionary, std::shared_ptr<const sdk::StringTable> table)
      : dictionary_(std::move(dictionary)), table_(std::move(table)) {}

  std::shared_ptr<const platform::Json> dictionary_;
  std::shared_ptr<const sdk::StringTable> table_;
};

}  // namespace server

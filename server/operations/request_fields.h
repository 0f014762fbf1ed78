#pragma once
// Reading an operation's request: text members that must be there (and what is wrong
// when they are not), optional ones, nested objects, and the answers the account
// operations share (a refusal naming the problem, random secrets, the wire names of
// models the SDK has no descriptor for yet). Every problem becomes a refusal with a
// clear message; nothing here throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"

namespace server {

class EmulatorState;
struct OperationContext;

class RequestFields {
 public:
  // Reads the members of `object` (the request body, or an object inside it); `where`
  // names it in messages ("the request", "the outside sign-in object").
  RequestFields(const EmulatorState& state, const platform::Json& object, std::string where = "the request");

  // A text member that is present and not blank; records a problem otherwise.
  std::string required(const std::string& key);
  // A text member that may be missing or empty ("" then); records a problem when it is
  // there but not a text.
  std::string optional(const std::string& key);
  // A text member that must be the MD5 digest of a password (32 lowercase hex digits).
  std::string digest(const std::string& key);
  // An object member; records a problem and answers an empty object otherwise.
  const platform::Json& object(const std::string& key);
  // True when `key` is a member (of any kind).
  bool has(const std::string& key) const;

  bool ok() const { return problem_.empty(); }
  // The first problem, as the refusal's message.
  const std::string& problem() const { return problem_; }
  // The refusal answer for the first problem.
  platform::Json refusal() const;

 private:
  void fail(std::string message);

  const EmulatorState& state_;
  const platform::Json& object_;
  std::string where_;
  std::string problem_;
};

// A random secret of `length` letters and digits (server-issued passwords, tokens).
std::string randomSecret(std::size_t length);
// A random text of `digits` decimal digits (verification codes).
std::string randomDigits(std::size_t digits);
// 32 lowercase hexadecimal digits.
bool isDigest(std::string_view text);

// The member name under which a field of an SDK model travels when the emulator has no
// descriptor of that model: the string table's key map `keyMapName` when it names the
// field, else the field's own name.
std::string wireName(const EmulatorState& state, const std::string& keyMapName, const std::string& field);

}  // namespace server

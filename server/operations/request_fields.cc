/*
 * Reads text and object members out of a request and makes the random texts and wire names that go
 * into answers. A RequestFields keeps references to the state and to the object it reads, so both
 * must outlive it. A reader that meets a bad member reports it through fail() and hands back an
 * empty value, so an operation can read all its members first, check ok() once and then answer
 * with refusal().
 */
#include "server/operations/request_fields.h"

#include <random>

#include "platform/security/secure_random.h"
#include "sdk/base/value_utils.h"
#include "server/emulator/emulator_state.h"

namespace server {
namespace {

// object() returns a reference, so its fallback needs static storage; a temporary would dangle.
const platform::Json& emptyObject() {
  static const platform::Json value = platform::Json::object();
  return value;
}

std::string randomFrom(std::string_view alphabet, std::size_t length) {
  std::string out;
  out.reserve(length);
  std::vector<std::uint8_t> bytes(length * 2);
  if (!platform::secureRandomFill(bytes.data(), bytes.size())) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  for (std::size_t i = 0; i < length; ++i) {
    // Two bytes per character keep the bias below 1 in 250 for these alphabets.
    unsigned value = unsigned(bytes[2 * i]) << 8 | bytes[2 * i + 1];
    // For example, the bytes 1 and 2 make 1 * 256 + 2 = 258, and with the ten digits 258 % 10
    // picks '8'.
    out.push_back(alphabet[value % alphabet.size()]);
  }
  return out;
}

}  // namespace

RequestFields::RequestFields(const EmulatorState& state, const platform::Json& object, std::string where)
    : state_(state), object_(object), where_(std::move(where)) {}

void RequestFields::fail(std::string message) {
  // Later problems are dropped, so the refusal names the member that failed first.
  if (problem_.empty()) problem_ = "Malformed request: " + std::move(message);
}

bool RequestFields::has(const std::string& key) const { return object_.is_object() && object_.contains(key); }

std::string RequestFields::required(const std::string& key) {
  if (!has(key)) {
    fail(where_ + " has no \"" + key + "\"");
    return {};
  }
  const platform::Json& value = object_[key];
  if (!value.is_string()) {
    fail("\"" + key + "\" in " + where_ + " must be a text");
    return {};
  }
  if (sdk::isBlank(value)) {
    fail("\"" + key + "\" in " + where_ + " is empty");
    return {};
  }
  return value.get<std::string>();
}

std::string RequestFields::optional(const std::string& key) {
  // A null counts as missing here, while required() refuses it as not being a text.
  if (!has(key) || object_[key].is_null()) return {};
  const platform::Json& value = object_[key];
  if (!value.is_string()) {
    fail("\"" + key + "\" in " + where_ + " must be a text");
    return {};
  }
  return value.get<std::string>();
}

std::string RequestFields::digest(const std::string& key) {
  std::string value = required(key);
  // An empty value means required() has already recorded the problem.
  if (!value.empty() && !isDigest(value)) {
    fail("\"" + key + "\" in " + where_ + " must be the MD5 digest of the password (32 lowercase hex digits)");
    return {};
  }
  return value;
}

const platform::Json& RequestFields::object(const std::string& key) {
  if (!has(key) || !object_[key].is_object()) {
    fail("\"" + key + "\" in " + where_ + " must be an object");
    return emptyObject();
  }
  return object_[key];
}

platform::Json RequestFields::refusal() const { return state_.refusal(problem_); }

std::string randomSecret(std::size_t length) {
  return randomFrom("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789", length);
}

std::string randomDigits(std::size_t digits) { return randomFrom("0123456789", digits); }

// Uppercase hex digits are refused too, so "AB..." does not pass for "ab...".
bool isDigest(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string wireName(const EmulatorState& state, const std::string& keyMapName, const std::string& field) {
  const platform::Json& table = state.texts().dictionary();
  auto map = table.find(keyMapName);
  // A missing map, or an entry that is absent, empty or not a text, falls through to the field's
  // own name.
  if (map != table.end() && map->is_object()) {
    auto entry = map->find(field);
    if (entry != map->end() && entry->is_string() && !entry->get<std::string>().empty()) return entry->get<std::string>();
  }
  return field;
}

}  // namespace server

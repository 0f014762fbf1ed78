/*
 * Turns a receipt into signed bytes or Base64 text and reads either form back. Writing goes from
 * JSON through signPayload, which frames the payload and appends its HMAC. Reading undoes this in
 * a fixed order: frame, signature, then JSON, so the parser only sees bytes that were signed with
 * the given key. Both directions share the mark, the size constants and hmac, so a change of
 * layout has to be made in signPayload and decodeSignedReceipt together.
 */
#include "platform/storekit/receipt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdint>

#include "platform/foundation/base64.h"
#include "platform/foundation/json.h"

namespace platform::storekit {

namespace {

constexpr std::string_view kMark = "GSR1";
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kSignatureSize = 32;

std::array<unsigned char, kSignatureSize> hmac(std::string_view key, std::string_view data) {
  std::array<unsigned char, kSignatureSize> out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), out.data(), &length);
  return out;
}

// The result points into object, so it is valid only while that Json lives unchanged. Null covers
// both a missing member and one that is not text.
const Json* textMember(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &*it;
}

}  // namespace

const ReceiptTransaction* Receipt::find(std::string_view transactionId) const {
  for (const ReceiptTransaction& t : transactions)
    if (t.transactionId == transactionId) return &t;
  return nullptr;
}

std::string signReceipt(const Receipt& receipt, std::string_view key) {
  // Starting from an explicit array makes a receipt without purchases write an empty list, which
  // the decoder accepts; it refuses a value that is not an array.
  Json transactions = Json::array();
  for (const ReceiptTransaction& t : receipt.transactions)
    transactions.push_back({{"transactionId", t.transactionId},
                            {"productId", t.productId},
                            {"price", t.price},
                            {"currency", t.currency},
                            {"purchaseDate", t.purchaseDate}});
  return signPayload(Json{{"bundleId", receipt.bundleId}, {"transactions", transactions}}.dump(), key);
}

std::string signPayload(std::string_view payload, std::string_view key) {
  std::string out(kMark);
  const auto size = static_cast<std::uint32_t>(payload.size());
  // Highest byte first: a payload of 300 bytes (0x12C) gets the length bytes 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
  out += payload;
  const auto signature = hmac(key, out);
  out.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  return out;
}

std::string encodeReceipt(const Receipt& receipt, std::string_view key) {
  return base64Encode(signReceipt(receipt, key));
}

const char* receiptFaultText(ReceiptFault fault) {
  switch (fault) {
    case ReceiptFault::notBase64: return "not Base64";
    case ReceiptFault::truncated: return "truncated";
    case ReceiptFault::unknownFormat: return "unknown format";
    case ReceiptFault::badSignature: return "bad signature";
    case ReceiptFault::badPayload: return "bad payload";
  }
  return "bad payload";
}

DecodedReceipt decodeSignedReceipt(std::string_view bytes, std::string_view key) {
  auto refuse = [](ReceiptFault fault) { return DecodedReceipt{std::nullopt, fault}; };
  if (bytes.size() < kMark.size()) return refuse(ReceiptFault::truncated);
  // Compared before the full minimum length is checked, so a short input with another mark is an
  // unknown format, while one cut off just after the right mark is truncated.
  if (bytes.substr(0, kMark.size()) != kMark) return refuse(ReceiptFault::unknownFormat);
  // From here on at least 40 bytes are present. Without this check the unsigned subtractions below
  // would wrap round to a huge number.
  if (bytes.size() < kHeaderSize + kSignatureSize) return refuse(ReceiptFault::truncated);
  std::uint32_t size = 0;
  // The cast keeps bytes from 0x80 upwards from being sign-extended over the bits already
  // gathered.
  for (std::size_t i = kMark.size(); i < kHeaderSize; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[i]);
  if (bytes.size() - kHeaderSize - kSignatureSize < size) return refuse(ReceiptFault::truncated);
  // The length must match exactly: with a declared size of 300, 340 bytes pass, 339 are truncated
  // and 341 are an unknown format.
  if (bytes.size() - kHeaderSize - kSignatureSize > size) return refuse(ReceiptFault::unknownFormat);
  const std::string_view signedPart = bytes.substr(0, kHeaderSize + size);
  const auto expected = hmac(key, signedPart);
  // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not tell
  // how much of a signature matched.
  if (CRYPTO_memcmp(expected.data(), bytes.data() + signedPart.size(), kSignatureSize) != 0)
    return refuse(ReceiptFault::badSignature);

  std::optional<Json> parsed = parseJson(bytes.substr(kHeaderSize, size));
  if (!parsed || !parsed->is_object()) return refuse(ReceiptFault::badPayload);
  const Json& payload = *parsed;
  const Json* bundleId = textMember(payload, "bundleId");
  auto list = payload.find("transactions");
  if (!bundleId || list == payload.end() || !list->is_array()) return refuse(ReceiptFault::badPayload);
  Receipt receipt;
  receipt.bundleId = bundleId->get<std::string>();
  for (const Json& entry : *list) {
    if (!entry.is_object()) return refuse(ReceiptFault::badPayload);
    const Json* fields[5] = {textMember(entry, "transactionId"), textMember(entry, "productId"),
                             textMember(entry, "price"), textMember(entry, "currency"),
                             textMember(entry, "purchaseDate")};
    for (const Json* f : fields)
      if (!f) return refuse(ReceiptFault::badPayload);
    ReceiptTransaction t{fields[0]->get<std::string>(), fields[1]->get<std::string>(), fields[2]->get<std::string>(),
                         fields[3]->get<std::string>(), fields[4]->get<std::string>()};
    if (t.transactionId.empty() || t.productId.empty()) return refuse(ReceiptFault::badPayload);
    receipt.transactions.push_back(std::move(t));
  }
  // The fault here is only a filler; callers must test receipt before they look at fault.
  return {std::move(receipt), ReceiptFault::badPayload};
}

DecodedReceipt decodeReceipt(std::string_view base64Text, std::string_view key) {
  std::optional<std::vector<std::uint8_t>> bytes = base64Decode(base64Text);
  if (!bytes) return {std::nullopt, ReceiptFault::notBase64};
  // The view borrows from bytes, which lives until the return; the decoded receipt holds its own
  // strings.
  return decodeSignedReceipt(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), key);
}

}  // namespace platform::storekit

#pragma once
// The store's receipt: the set of the app's paid transactions, signed. The app reads it
// from the bundle's receipt file and sends it as Base64 text; the publisher's server
// checks it.
//
// Signed form (then Base64, standard alphabet, no line breaks):
//   "GSR1"                       4 bytes, the format's mark
//   payload length               4 bytes, big-endian
//   payload                      JSON object: {"bundleId": text, "transactions": [
//                                  {"transactionId", "productId", "price" (decimal
//                                  text, "0.99"), "currency", "purchaseDate" (ISO 8601
//                                  UTC, "2026-12-19T10:30:00Z")}, ...]}
//   signature                    32 bytes, HMAC-SHA256 with the signing key over
//                                everything before it
//
// This is a stand-in: the device's store and the server share one signing key, a test
// key kept in settings (the app bundle's store settings and the emulator's options); a
// real store signs with its own certificate instead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::storekit {

struct ReceiptTransaction {
  std::string transactionId;
  std::string productId;
  std::string price;
  std::string currency;
  std::string purchaseDate;
  bool operator==(const ReceiptTransaction&) const = default;
};

struct Receipt {
  std::string bundleId;
  std::vector<ReceiptTransaction> transactions;
  bool operator==(const Receipt&) const = default;

  // The transaction with this identifier, or null.
  const ReceiptTransaction* find(std::string_view transactionId) const;
};

// The signed form's bytes (not Base64).
std::string signReceipt(const Receipt& receipt, std::string_view key);
// The signed form around any payload text: for tests and fuzzing of the payload reader,
// which only sees what passed the signature check.
std::string signPayload(std::string_view payload, std::string_view key);
// Base64 of the signed form: the receipt file's text and what the app sends.
std::string encodeReceipt(const Receipt& receipt, std::string_view key);

// Why a receipt text was refused.
enum class ReceiptFault { notBase64, truncated, unknownFormat, badSignature, badPayload };
// "not Base64", "truncated", "unknown format", "bad signature", "bad payload".
const char* receiptFaultText(ReceiptFault fault);

struct DecodedReceipt {
  std::optional<Receipt> receipt;
  ReceiptFault fault = ReceiptFault::badPayload;  // when receipt is empty
};
// Checks the signature before reading the payload; any member of the wrong type, or a
// transaction without an identifier or product, is a bad payload.
DecodedReceipt decodeReceipt(std::string_view base64Text, std::string_view key);
// The same for the signed form's bytes.
DecodedReceipt decodeSignedReceipt(std::string_view bytes, std::string_view key);

}  // namespace platform::storekit

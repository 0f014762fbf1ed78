#pragma once
// What the store stand-in does in place of a player and of the store's servers, read from
// a file in the app container (Library/StoreKit/knobs.json) at every store operation, so
// a test or the sample game's script can steer a separate process. A missing or
// unreadable file, and any member missing or of the wrong type, means the defaults: the
// player is asked through the store sheet, and everything else succeeds.
//
// The file is a JSON object:
//   "player"                  "ask" (default: show the sheet), "buy", "cancel" (error code
//                             2), "fail" (the store fails with "failCode"), "defer"
//   "failCode"                the error code of "fail" (default 0)
//   "approveDeferredAfter"    seconds after which a deferred purchase is approved in this
//                             process (absent: not in this process)
//   "approveDeferred"         true: deferred purchases found at launch are approved
//   "receiptMissing"          true: a purchase leaves no receipt file until a receipt
//                             refresh request writes it
//   "refreshFailCode"         receipt refresh requests fail with this code (16 or another)
//   "productsFailCode"        products requests fail with this code
//   "productsAnswerIdentifier" products requests answer each product under this identifier
//   "redeliverWithoutApplicationUsername", "redeliverWithoutIdentifier"
//                             true: transactions delivered again at launch lose that member

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/json.h"

namespace platform {
class Environment;
}

namespace platform::storekit {

enum class PlayerAction { ask, buy, cancel, fail, defer };

struct StoreKnobs {
  PlayerAction player = PlayerAction::ask;
  int failCode = 0;
  std::optional<double> approveDeferredAfter = std::nullopt;
  bool approveDeferred = false;
  bool receiptMissing = false;
  std::optional<int> refreshFailCode = std::nullopt;
  std::optional<int> productsFailCode = std::nullopt;
  std::optional<std::string> productsAnswerIdentifier = std::nullopt;
  bool redeliverWithoutApplicationUsername = false;
  bool redeliverWithoutIdentifier = false;

  static StoreKnobs fromJson(const Json& value);
  Json toJson() const;
};

// <container>/Library/StoreKit/knobs.json
std::filesystem::path storeKnobsPath(const Environment& env);
// The knobs in force now (the defaults when the file is missing or unreadable).
StoreKnobs readStoreKnobs(const Environment& env);
// Replaces the file; false when it cannot be written.
bool writeStoreKnobs(const Environment& env, const StoreKnobs& knobs);
// The same from JSON text (the sample game's script); false when it is not an object or
// cannot be written.
bool writeStoreKnobsText(const Environment& env, std::string_view jsonText);

}  // namespace platform::storekit

#pragma once
// The store's own file in the app container: the payment queue's unfinished transactions
// and the app's paid transactions (the receipt's content), in SQLite. Each write is
// committed and synced before it returns, so a change is on disk before anyone hears of
// it. Private to the store; main thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/storekit/receipt.h"

namespace platform {
class SqliteDatabase;
}

namespace platform::storekit {

struct StoredTransaction {
  std::int64_t seq = 0;  // the row; set by insert
  std::optional<std::string> transactionId;
  std::string productId;
  int quantity = 1;
  std::optional<std::string> applicationUsername;
  int state = 0;
  std::optional<Error> error;
  double date = 0;  // seconds since 1970
};

class TransactionFile {
 public:
  // Opens or creates the file (0600, in a private folder). A file that is not the
  // store's database is left as it is, and the reason returned.
  static std::unique_ptr<TransactionFile> open(const std::filesystem::path& file, Error* error);
  ~TransactionFile();

  // Adds a row and sets its seq.
  std::optional<Error> insert(StoredTransaction& transaction);
  // Replaces the row's state, identifier and error.
  std::optional<Error> update(const StoredTransaction& transaction);
  // The row becomes purchased and the paid transaction joins the receipt's content, both
  // or neither.
  std::optional<Error> markPurchased(const StoredTransaction& transaction, const ReceiptTransaction& paid);
  std::optional<Error> remove(std::int64_t seq);

  // The unfinished transactions in the order they were added.
  std::optional<std::vector<StoredTransaction>> unfinished(Error* error);
  // Every paid transaction in the order it was paid.
  std::optional<std::vector<ReceiptTransaction>> paid(Error* error);

 private:
  explicit TransactionFile(std::unique_ptr<SqliteDatabase> db);
  std::unique_ptr<SqliteDatabase> db_;
};

}  // namespace platform::storekit

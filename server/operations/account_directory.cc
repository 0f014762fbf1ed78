/*
 * Keeps accounts and verification codes as rows of two SQLite tables and turns rows into structs
 * and back. A lookup fetches its statement, binds the parameters, steps it and copies the row out;
 * when the statement cannot be had, the result is simply empty. Creating and saving share one
 * column list and one binding helper, so the column order has to agree in all of them. Accounts
 * are handed out as copies, so a change to one reaches the database only through save or
 * startSession.
 */
#include "server/operations/account_directory.h"

#include <cmath>

#include "platform/foundation/sqlite_database.h"
#include "server/emulator/emulator_state.h"
#include "server/emulator/operation_registry.h"
#include "server/operations/request_fields.h"

namespace server {
namespace {

// An empty outside id means "not bound", so the unique indexes skip it: many accounts may hold ''
// but two cannot both hold '42' for one provider. The phone index is not unique because several
// accounts may share a phone. NOCASE on the name makes "Bob" and "bob" collide, and the key of the
// second table allows one code per phone and area code.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS accounts ("
    " user_id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " password_digest TEXT NOT NULL, issued_digest TEXT NOT NULL, token TEXT NOT NULL,"
    " token_issued_ms INTEGER NOT NULL, phone TEXT NOT NULL, area_code TEXT NOT NULL, kind TEXT NOT NULL,"
    " facebook_id TEXT NOT NULL, vk_id TEXT NOT NULL, partner_id TEXT NOT NULL,"
    " created_ms INTEGER NOT NULL, last_login_ms INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS accounts_facebook ON accounts(facebook_id) WHERE facebook_id <> '';"
    "CREATE UNIQUE INDEX IF NOT EXISTS accounts_vk ON accounts(vk_id) WHERE vk_id <> '';"
    "CREATE UNIQUE INDEX IF NOT EXISTS accounts_partner ON accounts(partner_id) WHERE partner_id <> '';"
    "CREATE INDEX IF NOT EXISTS accounts_phone ON accounts(phone, area_code);"
    "CREATE TABLE IF NOT EXISTS verification_codes ("
    " phone TEXT NOT NULL, area_code TEXT NOT NULL, code_type TEXT NOT NULL, code TEXT NOT NULL,"
    " issued_ms INTEGER NOT NULL, PRIMARY KEY (phone, area_code));";
// Only the rows go; the tables stay. User ids then start over at 100001, because create derives
// the next one from the rows present.
constexpr const char* kClearTables = "DELETE FROM accounts; DELETE FROM verification_codes;";

// A macro rather than a constant, so that the preprocessor can join it to the neighbouring string
// literals. Its order is a contract: readAccount counts these columns from 0, bindAccount from 1,
// and the numbered parameters in save follow the same positions.
#define GS_ACCOUNT_COLUMNS                                                                                    \
  "user_id, name, password_digest, issued_digest, token, token_issued_ms, phone, area_code, kind, facebook_id," \
  " vk_id, partner_id, created_ms, last_login_ms"

// Rounds to the nearest millisecond instead of cutting off: 1.2346 s becomes 1234.6 and is stored
// as 1235. Anything finer than a millisecond is lost when a time is stored and read back.
std::int64_t toMs(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000.0)); }
double fromMs(std::int64_t ms) { return static_cast<double>(ms) / 1000.0; }

// Result columns count from 0 while parameters count from 1, so each index here is one less than
// in bindAccount: the phone is column 6 here and parameter 7 there.
ServerAccount readAccount(const platform::SqliteStatement& s) {
  ServerAccount a;
  a.userId = s.columnText(0);
  a.name = s.columnText(1);
  a.passwordDigest = s.columnText(2);
  a.issuedDigest = s.columnText(3);
  a.token = s.columnText(4);
  a.tokenIssued = fromMs(s.columnInt64(5));
  a.phone = s.columnText(6);
  a.areaCode = s.columnText(7);
  a.kind = s.columnText(8);
  a.facebookId = s.columnText(9);
  a.vkId = s.columnText(10);
  a.partnerId = s.columnText(11);
  a.created = fromMs(s.columnInt64(12));
  a.lastLogin = fromMs(s.columnInt64(13));
  return a;
}

// Binds the fields in column order from index 1.
void bindAccount(platform::SqliteStatement& s, const ServerAccount& a) {
  // Used for the insert and the update alike, which is why the user id comes first in both
  // although the update only uses it to find the row.
  s.bindText(1, a.userId);
  s.bindText(2, a.name);
  s.bindText(3, a.passwordDigest);
  s.bindText(4, a.issuedDigest);
  s.bindText(5, a.token);
  s.bindInt64(6, toMs(a.tokenIssued));
  s.bindText(7, a.phone);
  s.bindText(8, a.areaCode);
  s.bindText(9, a.kind);
  s.bindText(10, a.facebookId);
  s.bindText(11, a.vkId);
  s.bindText(12, a.partnerId);
  s.bindInt64(13, toMs(a.created));
  s.bindInt64(14, toMs(a.lastLogin));
}

// Accepts the null of a failed statement lookup and gives an empty list. The loop ends at the
// first step that is not a row, so rows read up to then are still returned.
std::vector<ServerAccount> readAll(platform::SqliteStatement* s) {
  std::vector<ServerAccount> out;
  if (!s) return out;
  while (s->step() == platform::SqliteStatement::Step::row) out.push_back(readAccount(*s));
  return out;
}

// Reads one row at most, which suffices because its callers search by values the tables keep
// unique.
std::optional<ServerAccount> readOne(platform::SqliteStatement* s) {
  if (!s || s->step() != platform::SqliteStatement::Step::row) return std::nullopt;
  return readAccount(*s);
}

VerificationCode readCode(const platform::SqliteStatement& s) {
  return VerificationCode{s.columnText(0), s.columnText(1), s.columnText(2), s.columnText(3), fromMs(s.columnInt64(4))};
}

// Gives the caller a reason that is not empty even when the error has no description.
std::string describeFailure(const platform::Error& error) {
  return error.description.empty() ? "the emulator database refused the write" : error.description;
}

}  // namespace

// ---- ServerAccount

const std::string& ServerAccount::outsideId(OutsideProvider provider) const {
  // The partner case leaves the switch for the final return, so every path returns a member. The
  // result refers into this account and must not outlive it.
  switch (provider) {
    case OutsideProvider::facebook:
      return facebookId;
    case OutsideProvider::vk:
      return vkId;
    case OutsideProvider::partner:
      break;
  }
  return partnerId;
}

// Replaces an earlier id of that provider and leaves the other two alone. Nothing is stored until
// the account is saved.
void ServerAccount::setOutsideId(OutsideProvider provider, std::string id) {
  switch (provider) {
    case OutsideProvider::facebook:
      facebookId = std::move(id);
      return;
    case OutsideProvider::vk:
      vkId = std::move(id);
      return;
    case OutsideProvider::partner:
      partnerId = std::move(id);
      return;
  }
}

// The empty digest is turned away first because issuedDigest is "" when no password was issued,
// and the comparison would then match.
bool ServerAccount::passwordMatches(const std::string& digest) const {
  return !digest.empty() && (digest == passwordDigest || digest == issuedDigest);
}

// The times go out in seconds, as the struct holds them, not in the milliseconds of the table.
platform::Json ServerAccount::toAdminJson() const {
  return platform::Json{{"userId", userId},         {"name", name},         {"kind", kind},
                        {"token", token},           {"tokenIssued", tokenIssued},
                        {"phone", phone},           {"areaCode", areaCode}, {"facebookId", facebookId},
                        {"vkId", vkId},             {"partnerId", partnerId}, {"created", created},
                        {"lastLogin", lastLogin}};
}

platform::Json VerificationCode::toAdminJson() const {
  return platform::Json{
      {"phone", phone}, {"areaCode", areaCode}, {"codeType", codeType}, {"code", code}, {"issued", issued}};
}

// ---- AccountDirectory

void AccountDirectory::registerTables(OperationRegistry& registry) { registry.addTable(kCreateTables, kClearTables); }

AccountDirectory::AccountDirectory(EmulatorState& state) : state_(state) {}

std::optional<ServerAccount> AccountDirectory::byId(const std::string& userId) {
  platform::SqliteStatement* s =
      state_.storage().database().statement("SELECT " GS_ACCOUNT_COLUMNS " FROM accounts WHERE user_id = ?");
  if (!s) return std::nullopt;
  s->bindText(1, userId);
  return readOne(s);
}

// Compares as the UNIQUE constraint on the column does, so a name reported free here is also free
// for the insert: with "Bob" stored, "BOB" finds that account.
std::optional<ServerAccount> AccountDirectory::byName(const std::string& name) {
  platform::SqliteStatement* s =
      state_.storage().database().statement("SELECT " GS_ACCOUNT_COLUMNS " FROM accounts WHERE name = ? COLLATE NOCASE");
  if (!s) return std::nullopt;
  s->bindText(1, name);
  return readOne(s);
}

std::optional<ServerAccount> AccountDirectory::byOutsideId(OutsideProvider provider, const std::string& id) {
  // Accounts without a binding store '', so an empty id would otherwise find one of those.
  if (id.empty()) return std::nullopt;
  platform::SqliteDatabase& db = state_.storage().database();
  platform::SqliteStatement* s = nullptr;
  // A column name cannot be a bound parameter, hence one fixed statement for each provider.
  switch (provider) {
    case OutsideProvider::facebook:
      s = db.statement("SELECT " GS_ACCOUNT_COLUMNS " FROM accounts WHERE facebook_id = ?");
      break;
    case OutsideProvider::vk:
      s = db.statement("SELECT " GS_ACCOUNT_COLUMNS " FROM accounts WHERE vk_id = ?");
      break;
    case OutsideProvider::partner:
      s = db.statement("SELECT " GS_ACCOUNT_COLUMNS " FROM accounts WHERE partner_id = ?");
      break;
  }
  if (!s) return std::nullopt;
  s->bindText(1, id);
  return readOne(s);
}

std::vector<ServerAccount> AccountDirectory::byPhone(const std::string& phone, const std::string& areaCode) {
  // Accounts without a phone store '', and an empty search must not return them all. The area code
  // has to match exactly, so a phone stored with "" is not found under "49".
  if (phone.empty()) return {};
  platform::SqliteStatement* s = state_.storage().database().statement(
      "SELECT " GS_ACCOUNT_COLUMNS " FROM accounts WHERE phone = ? AND area_code = ? ORDER BY created_ms, rowid");
  if (!s) return {};
  s->bindText(1, phone);
  s->bindText(2, areaCode);
  return readAll(s);
}

std::vector<ServerAccount> AccountDirectory::all() {
  return readAll(state_.storage().database().statement("SELECT " GS_ACCOUNT_COLUMNS " FROM accounts ORDER BY rowid"));
}

// The caller fills in the name, digests, kind and bindings; the user id, the token and the three
// times of the draft are overwritten here.
std::optional<ServerAccount> AccountDirectory::create(ServerAccount draft, std::string* error) {
  auto fail = [&](std::string reason) -> std::optional<ServerAccount> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  // Checked ahead of the insert to give a readable reason; the other unique columns are left to
  // the insert itself to refuse.
  if (byName(draft.name)) return fail("the name \"" + draft.name + "\" is taken");
  platform::SqliteDatabase& db = state_.storage().database();
  // The cast makes MAX compare numbers, since as text "99999" would rank above "100000". An empty
  // table gives 100000 + 1 = 100001, and a highest id of 100007 gives 100008.
  platform::SqliteStatement* next =
      db.statement("SELECT COALESCE(MAX(CAST(user_id AS INTEGER)), 100000) + 1 FROM accounts");
  if (!next || next->step() != platform::SqliteStatement::Step::row) return fail("the emulator database cannot be read");
  draft.userId = std::to_string(next->columnInt64(0));
  // One clock reading for all three, so a new account starts with equal times.
  draft.created = draft.lastLogin = draft.tokenIssued = EmulatorState::now();
  draft.token = randomSecret(32);
  platform::SqliteStatement* insert =
      db.statement("INSERT INTO accounts (" GS_ACCOUNT_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return fail("the emulator database cannot be written");
  bindAccount(*insert, draft);
  if (std::optional<platform::Error> failed = insert->run()) return fail(describeFailure(*failed));
  return draft;
}

bool AccountDirectory::save(const ServerAccount& a, std::string* error) {
  platform::SqliteStatement* update = state_.storage().database().statement(
      "UPDATE accounts SET name = ?2, password_digest = ?3, issued_digest = ?4, token = ?5, token_issued_ms = ?6,"
      " phone = ?7, area_code = ?8, kind = ?9, facebook_id = ?10, vk_id = ?11, partner_id = ?12, created_ms = ?13,"
      " last_login_ms = ?14 WHERE user_id = ?1");
  if (!update) {
    if (error) *error = "the emulator database cannot be written";
    return false;
  }
  bindAccount(*update, a);
  if (std::optional<platform::Error> failed = update->run()) {
    if (error) *error = describeFailure(*failed);
    return false;
  }
  return true;
}

// Since save writes every field, changes the caller made beforehand, such as a new issuedDigest,
// are stored in the same write as the token. The caller's object carries the new token afterwards.
bool AccountDirectory::startSession(ServerAccount& account) {
  account.token = randomSecret(32);
  account.tokenIssued = account.lastLogin = EmulatorState::now();
  return save(account);
}

// Starts at the number of all accounts plus one, whatever their prefix: with 3 accounts it tries 4
// first, then 5 if that name is taken. Lower gaps are not filled. The name is not reserved until
// an account is created with it.
std::string AccountDirectory::freeName(const std::string& prefix) {
  platform::SqliteStatement* count = state_.storage().database().statement("SELECT COUNT(*) FROM accounts");
  std::int64_t n = count && count->step() == platform::SqliteStatement::Step::row ? count->columnInt64(0) + 1 : 1;
  for (;; ++n) {
    std::string name = prefix + std::to_string(n);
    if (!byName(name)) return name;
  }
}

// The conflict clause overwrites the row of the same phone and area code, so only the last code
// sent can match.
bool AccountDirectory::storeCode(const VerificationCode& code) {
  platform::SqliteStatement* upsert = state_.storage().database().statement(
      "INSERT INTO verification_codes (phone, area_code, code_type, code, issued_ms) VALUES (?, ?, ?, ?, ?)"
      " ON CONFLICT(phone, area_code) DO UPDATE SET code_type = excluded.code_type, code = excluded.code,"
      " issued_ms = excluded.issued_ms");
  if (!upsert) return false;
  upsert->bindText(1, code.phone);
  upsert->bindText(2, code.areaCode);
  upsert->bindText(3, code.codeType);
  upsert->bindText(4, code.code);
  upsert->bindInt64(5, toMs(code.issued));
  // run returns an error or nothing, so an empty result means the code was stored.
  return !upsert->run();
}

// Returns the stored code whatever its age; checking the lifetime is up to the caller.
std::optional<VerificationCode> AccountDirectory::code(const std::string& phone, const std::string& areaCode) {
  platform::SqliteStatement* s = state_.storage().database().statement(
      "SELECT phone, area_code, code_type, code, issued_ms FROM verification_codes WHERE phone = ? AND area_code = ?");
  if (!s) return std::nullopt;
  s->bindText(1, phone);
  s->bindText(2, areaCode);
  if (s->step() != platform::SqliteStatement::Step::row) return std::nullopt;
  return readCode(*s);
}

std::vector<VerificationCode> AccountDirectory::codes() {
  std::vector<VerificationCode> out;
  platform::SqliteStatement* s = state_.storage().database().statement(
      "SELECT phone, area_code, code_type, code, issued_ms FROM verification_codes ORDER BY issued_ms");
  if (!s) return out;
  while (s->step() == platform::SqliteStatement::Step::row) out.push_back(readCode(*s));
  return out;
}

void AccountDirectory::removeCode(const std::string& phone, const std::string& areaCode) {
  platform::SqliteStatement* s =
      state_.storage().database().statement("DELETE FROM verification_codes WHERE phone = ? AND area_code = ?");
  if (!s) return;
  s->bindText(1, phone);
  s->bindText(2, areaCode);
  s->run();
}

// Compares with the texts of the string table, not with outsideProviderName. The test for an empty
// value keeps it from matching a table text that is itself empty.
std::optional<OutsideProvider> outsideProviderNamed(const EmulatorState& state, const std::string& value) {
  const sdk::NetStrings& t = state.table();
  if (!value.empty() && value == t.facebookProvider()) return OutsideProvider::facebook;
  if (!value.empty() && value == t.vkProvider()) return OutsideProvider::vk;
  if (!value.empty() && value == t.partnerProvider()) return OutsideProvider::partner;
  return std::nullopt;
}

// These words are also stored as the kind of an account made by an outside login and are what the
// admin endpoint for outside tokens accepts, so changing one affects both.
const char* outsideProviderName(OutsideProvider provider) {
  switch (provider) {
    case OutsideProvider::facebook:
      return "facebook";
    case OutsideProvider::vk:
      return "vk";
    case OutsideProvider::partner:
      break;
  }
  return "partner";
}

}  // namespace server

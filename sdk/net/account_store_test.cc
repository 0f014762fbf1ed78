/*
 * Checks AccountStore from outside: each test builds an AccountWorld, calls the store's
 * class-level operations, and compares their answers with what the keychain and the user defaults
 * then hold. The world has to exist first, because those operations act on the current
 * environment's store. Many tests write raw text under the store's own keys before the first call,
 * which is how old, broken or foreign values get in. The later tests make the keychain fail or
 * spoil its texts, and check that stored data survives and that credentials stay out of the log.
 */
#include "sdk/net/account_store.h"

#include <gtest/gtest.h>

#include "platform/foundation/string_format.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain_store.h"
#include "sdk/net/current_account_source.h"
#include "sdk/net/device_test_fixture.h"
#include "sdk/net/net_strings.h"

namespace sdk {
namespace {

using platform::Json;
using platform::KeychainResult;
using Record = AccountStore::Record;

constexpr const char* kService = "com.example.game";  // the test bundle's identifier

// Lets a test make reads or writes of the keychain fail.
class FlakyKeychain final : public platform::ForwardingKeychainStore {
 public:
  // The real items live in the wrapped memory store; the two switches only stand in front of it,
  // so turning one off again shows the items as they were.
  FlakyKeychain() : ForwardingKeychainStore(platform::newMemoryKeychainStore()) {}
  // The failure is answered before the wrapped store is asked. Its message is searched for in the
  // log later, so the two texts must stay distinct.
  KeychainResult readItem(std::string_view service, std::string_view key) override {
    if (failReads) return KeychainResult::failure(platform::Error::make("Test", 1, "keychain locked"));
    return ForwardingKeychainStore::readItem(service, key);
  }
  // A refused write never reaches the wrapped store, so the earlier value stays in place.
  KeychainResult writeItem(std::string_view service, std::string_view key, std::string_view value) override {
    if (failWrites) return KeychainResult::failure(platform::Error::make("Test", 2, "keychain full"));
    return ForwardingKeychainStore::writeItem(service, key, value);
  }
  bool failReads = false;
  bool failWrites = false;
};

struct AccountWorld : testing::DeviceWorld {
  // The flaky keychain must be installed before the first AccountStore call, since the store keeps
  // a reference to its keychain from construction on. The parameter hides the member of the same
  // name, hence this->flaky.
  explicit AccountWorld(bool flaky = false) {
    if (flaky) {
      auto store = std::make_unique<FlakyKeychain>();
      // Taken before the move, because the environment owns the keychain afterwards and this
      // pointer only borrows it.
      this->flaky = store.get();
      env().install<platform::KeychainStore>(std::move(store));
    }
  }
  // Goes round the failure switches, so a test can look at the stored items even while the store's
  // own reads fail.
  platform::KeychainStore& keychain() {
    return flaky ? flaky->target() : env().shared<platform::KeychainStore>();
  }
  platform::UserDefaults& defaults() { return env().shared<platform::UserDefaults>(); }
  const std::string& currentKey() { return strings().view<NetStrings>().currentAccountKey(); }
  const std::string& listKey() { return strings().view<NetStrings>().accountListKey(); }
  // The stored JSON of a key, parsed; null when absent.
  Json stored(const std::string& key) {
    // An absent item gives null, while text that does not parse gives the string "unparsable", so
    // a check with is_null() does not take a broken item for a missing one.
    auto text = keychain().read(kService, key);
    if (!text) return nullptr;
    return platform::parseJson(*text).value_or(Json("unparsable"));
  }
  // Goes through the store's own reading, so entries that map to no record do not appear; "?"
  // marks a record without a userId.
  std::vector<std::string> savedIds() {
    std::vector<std::string> ids;
    for (const Record& r : AccountStore::savedAccounts()) ids.push_back(r->userId.value_or("?"));
    return ids;
  }
  FlakyKeychain* flaky = nullptr;
};

// The default token is "tok-x"; passing nullopt makes a record without one. Each record gets the
// same digest, which the log test later searches for.
Record account(std::string id, std::string name, std::optional<std::string> token = "tok-" + std::string("x"),
               LoginType type = LoginType::password) {
  auto r = std::make_shared<AccountRecord>();
  r->userId = std::move(id);
  r->userName = std::move(name);
  r->token = std::move(token);
  r->passwordDigest = "0123456789abcdef0123456789abcdef";
  r->setLoginType(type);
  return r;
}

TEST(AccountStoreTest, LoginResultHasExactlyTheThreeEntriesOfTheStoredCurrentAccount) {
  AccountWorld w;
  Record a = account("u1", "alice", "secret-token-1");
  a->isNewAccount = true;
  ASSERT_TRUE(AccountStore::setCurrent(a));
  EXPECT_EQ(AccountStore::loginResult(), (Json{{"id", "u1"}, {"name", "alice"}, {"token", "secret-token-1"}}));

  // From storage, not from the cache the caller may have changed.
  EXPECT_EQ(AccountStore::currentAccount(), a) << "callers get the cached object itself";
  // This changes the cached object too, since the cache holds the same pointer; only the stored
  // text still has the old token.
  a->token = "changed-in-memory";
  EXPECT_EQ((*AccountStore::loginResult())["token"], "secret-token-1");

  ASSERT_TRUE(AccountStore::setCurrent(account("u2", "bob", std::nullopt)));
  EXPECT_EQ(AccountStore::loginResult(), (Json{{"id", "u2"}, {"name", "bob"}})) << "no token entry without a token";

  AccountStore::clearCurrent();
  EXPECT_EQ(AccountStore::loginResult(), std::nullopt);
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  // Null is refused without touching the cache, which is still empty from the clearCurrent above.
  EXPECT_FALSE(AccountStore::setCurrent(nullptr));
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
}

TEST(AccountStoreTest, NothingStoredCarriesTheNewAccountFlag) {
  AccountWorld w;
  Record a = account("u1", "alice");
  a->isNewAccount = true;
  AccountStore::setCurrent(a);
  AccountStore::saveToList(a);
  // The stored name of the flag is taken from the record's key map, so the check follows the
  // mapping and cannot pass merely because a spelled-out key went stale.
  const std::string& flagKey = w.strings().accountRecordKeyMap()["isNewAccount"].get_ref<const std::string&>();
  Json current = w.stored(w.currentKey());
  ASSERT_TRUE(current.is_object());
  EXPECT_FALSE(current.contains(flagKey));
  EXPECT_EQ(current["id"], "u1");
  ASSERT_EQ(w.stored(w.listKey()).size(), 1u);
  EXPECT_FALSE(w.stored(w.listKey())[0].contains(flagKey));
  EXPECT_EQ(a->isNewAccount, true) << "the caller's record keeps its flag";
}

TEST(AccountStoreTest, AnEmptyCacheReadsTheStoredCurrentAccountOnce) {
  AccountWorld w;
  // Written straight to the keychain so that the cache is empty. The id is a number and the login
  // type a string, and both must still map: 42 becomes "42" and "3" becomes LoginType::phone.
  ASSERT_TRUE(w.keychain().write(kService, w.currentKey(), R"({"id":42,"name":"carol","login_type":"3","accounts":[{"id":"7"}]})"));
  Record r = AccountStore::currentAccount();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->userId, "42");
  EXPECT_EQ(r->loginTypeValue(), LoginType::phone);
  ASSERT_TRUE(r->accountChoices.has_value()) << "the phone login's account list is the member \"accounts\"";
  EXPECT_EQ(r->accountChoices->size(), 1u);
  // Compares pointers: a second read of the keychain would have built a new record, so equality
  // shows that the first one was cached.
  EXPECT_EQ(AccountStore::currentAccount(), r);
}

TEST(AccountStoreTest, SavingMatchesByUserIdAppendingNewOnesAndReplacingInPlace) {
  AccountWorld w;
  EXPECT_TRUE(AccountStore::savedAccounts().empty());
  ASSERT_TRUE(AccountStore::saveToList(account("u1", "alice", "t", LoginType::guest)));
  ASSERT_TRUE(AccountStore::saveToList(account("u2", "bob")));
  // Only the userId decides between replacing and appending, so the repeated name gives a third
  // entry.
  ASSERT_TRUE(AccountStore::saveToList(account("u3", "alice")));  // same name, other id
  EXPECT_EQ(w.savedIds(), (std::vector<std::string>{"u1", "u2", "u3"}));

  Record bob = account("u2", "bob-renamed");
  ASSERT_TRUE(AccountStore::saveToList(bob));
  EXPECT_EQ(w.savedIds(), (std::vector<std::string>{"u1", "u2", "u3"})) << "replaced at the same position";
  EXPECT_EQ(AccountStore::savedAccounts()[1]->userName, "bob-renamed");

  // Taken before the refused saves: an empty id, a blank one, a missing one and a null record must
  // leave the list exactly like this.
  Json before = w.stored(w.listKey());
  EXPECT_FALSE(AccountStore::saveToList(account("", "nobody")));
  EXPECT_FALSE(AccountStore::saveToList(account("  ", "blank")));
  auto noId = account("x", "no id");
  noId->userId.reset();
  EXPECT_FALSE(AccountStore::saveToList(noId));
  EXPECT_FALSE(AccountStore::saveToList(nullptr));
  EXPECT_EQ(w.stored(w.listKey()), before) << "nothing changed";

  EXPECT_EQ(AccountStore::accountNamed("alice")->userId, "u1") << "the earlier of two equal names";
  EXPECT_EQ(AccountStore::accountNamed(""), nullptr);
  EXPECT_EQ(AccountStore::accountNamed("zed"), nullptr);
  EXPECT_EQ(AccountStore::accountOfType(LoginType::guest)->userId, "u1");
  EXPECT_EQ(AccountStore::accountOfType(LoginType::vk), nullptr);
}

TEST(AccountStoreTest, RemovingTakesTheFirstEntryWithTheIdOrTheName) {
  AccountWorld w;
  for (const char* id : {"u1", "u2", "u3"}) AccountStore::saveToList(account(id, std::string("name-") + id));
  // The name differs from the stored "name-u2" on purpose: removal looks at the id alone.
  EXPECT_TRUE(AccountStore::removeFromList(account("u2", "whatever")));
  EXPECT_EQ(w.savedIds(), (std::vector<std::string>{"u1", "u3"}));
  EXPECT_FALSE(AccountStore::removeFromList(account("u2", "again")));
  EXPECT_FALSE(AccountStore::removeFromList(account("", "x")));
  EXPECT_TRUE(AccountStore::removeByName("name-u3"));
  EXPECT_FALSE(AccountStore::removeByName("name-u3"));
  EXPECT_EQ(w.savedIds(), std::vector<std::string>{"u1"});
}

TEST(AccountStoreTest, ClearingTheCurrentAccountKeepsTheSavedList) {
  AccountWorld w;
  Record a = account("u1", "alice");
  AccountStore::setCurrent(a);
  AccountStore::saveToList(a);
  // The same record is both current and in the list, so this shows that the two keys are cleared
  // independently.
  AccountStore::clearCurrent();
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  EXPECT_TRUE(w.stored(w.currentKey()).is_null());
  EXPECT_EQ(w.savedIds(), std::vector<std::string>{"u1"});
  EXPECT_EQ(AccountStore::accountNamed("alice")->token, a->token) << "the next login can offer it again";
}

TEST(AccountStoreTest, ValuesLeftInTheUserDefaultsMoveToTheKeychainOnFirstAccess) {
  AccountWorld w;
  // An earlier installation kept the dictionary itself and the list as JSON text.
  ASSERT_TRUE(w.defaults().set(w.currentKey(), Json{{"id", "old1"}, {"name", "olga"}, {"token", "old-token"}}));
  // The outer Json holds one string, not an array, so moving it means parsing the text first; the
  // current account above is stored as a dictionary directly.
  ASSERT_TRUE(w.defaults().set(w.listKey(), Json(R"([{"id":"old1","name":"olga"},{"id":"old2","name":"oleg"}])")));

  // Each key moves on its own first access: this call moves the current account, and savedIds()
  // below moves the list.
  EXPECT_EQ(AccountStore::currentAccount()->userName, "olga");
  EXPECT_EQ(w.savedIds(), (std::vector<std::string>{"old1", "old2"}));
  EXPECT_EQ(w.defaults().object(w.currentKey()), std::nullopt);
  EXPECT_EQ(w.defaults().object(w.listKey()), std::nullopt);
  // The token is checked in the keychain itself, because a value only read from the defaults would
  // have satisfied the checks on the records as well.
  EXPECT_EQ(w.stored(w.currentKey())["token"], "old-token");
  EXPECT_EQ(w.stored(w.listKey()).size(), 2u);

  // Afterwards only the keychain is read.
  ASSERT_TRUE(w.defaults().set(w.listKey(), Json::array({Json{{"id", "ghost"}}})));
  EXPECT_EQ(w.savedIds(), (std::vector<std::string>{"old1", "old2"}));
  EXPECT_EQ(AccountStore::loginResult(), (Json{{"id", "old1"}, {"name", "olga"}, {"token", "old-token"}}));
}

// Here clearCurrent is the first access to the key. If it emptied only the keychain, the next read
// would find no item there, move the old value over and sign the account in again.
TEST(AccountStoreTest, LogoutBeforeAnyReadDoesNotBringTheOldAccountBack) {
  AccountWorld w;
  ASSERT_TRUE(w.defaults().set(w.currentKey(), Json{{"id", "old1"}, {"name", "olga"}}));
  AccountStore::clearCurrent();
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  EXPECT_EQ(w.defaults().object(w.currentKey()), std::nullopt);
}

TEST(AccountStoreTest, UnusableLegacyValuesStayWhereTheyAre) {
  AccountWorld w;
  // Each value is wrong for its key in its own way: a string that is not JSON for the list, and an
  // array where the current account needs a dictionary.
  ASSERT_TRUE(w.defaults().set(w.listKey(), Json("not json")));
  ASSERT_TRUE(w.defaults().set(w.currentKey(), Json::array({1, 2})));
  EXPECT_TRUE(AccountStore::savedAccounts().empty());
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  EXPECT_EQ(w.defaults().object(w.listKey()), Json("not json")) << "nothing is lost";
  EXPECT_TRUE(w.stored(w.listKey()).is_null());
}

TEST(AccountStoreTest, EntriesThatDoNotMapAreSkippedAndKept) {
  AccountWorld w;
  // Of the four entries only the third maps to a record. Saving works on the stored list and not
  // on the mapped records, so the new entry lands at index 4 and the other three foreign ones
  // survive.
  ASSERT_TRUE(w.keychain().write(kService, w.listKey(), R"([5,"x",{"id":"u1","name":"alice"},null])"));
  EXPECT_EQ(w.savedIds(), std::vector<std::string>{"u1"});
  ASSERT_TRUE(AccountStore::saveToList(account("u2", "bob")));
  Json list = w.stored(w.listKey());
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], 5);
  EXPECT_EQ(list[4]["id"], "u2");

  ASSERT_TRUE(w.keychain().write(kService, w.listKey(), "{broken"));
  EXPECT_TRUE(AccountStore::savedAccounts().empty());
}

TEST(AccountStoreTest, StorageFailuresAnswerFalseAndNeverOverwriteWhatCouldNotBeRead) {
  AccountWorld w(/*flaky=*/true);
  ASSERT_TRUE(AccountStore::saveToList(account("u1", "alice", "token-of-alice")));
  w.flaky->failReads = true;
  // Saving reads the list, changes it and writes it back. Had the failed read counted as an empty
  // list, this write would have left u2 alone in it and lost u1.
  EXPECT_FALSE(AccountStore::saveToList(account("u2", "bob")));
  EXPECT_FALSE(AccountStore::removeFromList(account("u1", "alice")));
  EXPECT_TRUE(AccountStore::savedAccounts().empty()) << "an unreadable list reads as empty";
  w.flaky->failReads = false;
  EXPECT_EQ(w.savedIds(), std::vector<std::string>{"u1"}) << "the stored list was left alone";

  // Reads work again from here on, so the refusals below come from the write alone.
  w.flaky->failWrites = true;
  EXPECT_FALSE(AccountStore::saveToList(account("u2", "bob")));
  Record current = account("u3", "carol", "token-of-carol");
  EXPECT_FALSE(AccountStore::setCurrent(current));
  EXPECT_EQ(AccountStore::currentAccount(), current) << "the cache holds it for this run";
  EXPECT_EQ(w.savedIds(), std::vector<std::string>{"u1"});

  std::string log = w.log().all();
  EXPECT_NE(log.find("keychain full"), std::string::npos);
  EXPECT_NE(log.find("keychain locked"), std::string::npos);
  // These are the tokens of the two records used above and the digest account() gives to each
  // record; the failed operations handled all three.
  for (const char* secret : {"token-of-alice", "token-of-carol", "0123456789abcdef0123456789abcdef"})
    EXPECT_EQ(log.find(secret), std::string::npos) << "credentials never reach the log";
}

// A stored text that cannot be read is copied aside before anything is written over it;
// one spoilt by NUL bytes still gives the accounts it holds.
TEST(AccountStoreTest, AnUnreadableStoredTextIsKeptAsideAndNeverOverwritten) {
  // The text has 53 characters, so the "cut short" case keeps the first 26 and ends just before
  // the closing brace of the first entry, where no whole entry is left to salvage.
  const std::string two = R"([{"id":"u1","name":"alice"},{"id":"u2","name":"bob"}])";
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> readable;  // the saved ids read before the next save
  };
  // The NUL is built as std::string(1, '\0') because a "\0" literal would convert to an empty
  // string. It goes in before the second brace, after "al" in the name, or at the end. The last
  // case is valid JSON but a dictionary, which the list key does not accept.
  const std::vector<Case> cases = {
      {"NUL between entries", std::string(two).insert(two.find("},{") + 2, std::string(1, '\0')), {"u1", "u2"}},
      {"NUL inside a name", std::string(two).insert(two.find("alice") + 2, std::string(1, '\0')), {"u1", "u2"}},
      {"trailing NUL", two + std::string(1, '\0'), {"u1", "u2"}},
      {"cut short", two.substr(0, two.size() / 2), {}},
      {"an object", R"({"id":"u1"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new world for each case: an aside item left by the case before would hold another text and
    // block keeping this one.
    AccountWorld w;
    const std::string aside = platform::format(w.strings().view<sdk::NetStrings>().accountAsideKeyFormat(), w.listKey());
    ASSERT_TRUE(w.keychain().write(kService, w.listKey(), c.text));
    EXPECT_EQ(w.savedIds(), c.readable);
    ASSERT_TRUE(AccountStore::saveToList(account("u3", "carol")));
    // What could be read plus the new entry: u1, u2, u3 for the NUL cases, and u3 alone for the
    // other two.
    std::vector<std::string> after = c.readable;
    after.push_back("u3");
    EXPECT_EQ(w.savedIds(), after) << "nothing readable was lost";
    EXPECT_EQ(w.keychain().read(kService, aside), c.text) << "the text itself is kept, byte for byte";
    EXPECT_NE(w.log().all().find(aside), std::string::npos) << "the log says where it went";
  }
}

TEST(AccountStoreTest, AnUnreadableTextThatCannotBeKeptAsideIsLeftUntouched) {
  AccountWorld w;
  const std::string aside = platform::format(w.strings().view<sdk::NetStrings>().accountAsideKeyFormat(), w.currentKey());
  // Takes up the aside key in advance with a different text, so the broken text below has nowhere
  // to go.
  ASSERT_TRUE(w.keychain().write(kService, aside, "an earlier unreadable text"));
  ASSERT_TRUE(w.keychain().write(kService, w.currentKey(), "{not json"));
  EXPECT_EQ(AccountStore::currentAccount(), nullptr);
  EXPECT_FALSE(AccountStore::setCurrent(account("u1", "alice")));
  // Clearing must hold back as well, since removing the item would lose the only copy of the
  // broken text.
  AccountStore::clearCurrent();
  EXPECT_EQ(w.keychain().read(kService, w.currentKey()), "{not json");
  EXPECT_EQ(w.keychain().read(kService, aside), "an earlier unreadable text");
  EXPECT_NE(w.log().all().find("could not be kept aside under " + aside), std::string::npos);
}

TEST(AccountStoreTest, TheRequestEnvelopeReadsTheStoresCurrentAccount) {
  AccountWorld w;
  AccountStore::attach(w.env());
  Record a = account("u1", "alice");
  AccountStore::setCurrent(a);
  // Pointer equality again: the source hands out the store's cached record, so requests see the
  // caller's object and not a copy.
  EXPECT_EQ(CurrentAccountSource::shared().currentAccount(), a);
  AccountStore::clearCurrent();
  EXPECT_EQ(CurrentAccountSource::shared().currentAccount(), nullptr);
}

}  // namespace
}  // namespace sdk

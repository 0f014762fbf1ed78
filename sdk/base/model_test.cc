/*
 * Checks the model mapping in both directions against small structs that cover the supported field
 * kinds, a redeclared field and a self-referencing class. A parameterized test sends one value at
 * a time through fromDictionary and toDictionary; the plain tests cover nulls, unset fields, wrong
 * inputs and class queries. The KeyMapTest fixture installs a key-map source in a test environment
 * to exercise dotted paths, while tests outside it expect members under their own names.
 */
#include "sdk/base/model.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "sdk/base/core_hooks.h"
#include "tests/support/test_environment.h"

namespace sdk {
namespace {

using platform::Json;

// Serves as the nested model and the list item. Its key-map entry is empty and it has no
// superclass, so its members keep their own names.
struct Icon : ModelOf<Icon> {
  std::optional<std::string> url;
  std::optional<int> size;

  static const ModelClass& describe() {
    // One static per class also gives one address per class, which the tests comparing &describe()
    // results depend on.
    static const ModelClass cls =
        ModelClass::of<Icon>("Icon", "", field("url", &Icon::url), field("size", &Icon::size));
    return cls;
  }
};

// One field of every supported kind.
struct LoginWay : ModelOf<LoginWay> {
  std::optional<std::string> type;
  std::optional<bool> enabled;
  std::optional<std::int64_t> order;
  std::optional<int> priority;
  std::optional<double> weight;
  std::optional<float> ratio;
  // This member and the next three share one C++ type, so the JsonField given in the table, not
  // the member type, decides which values each accepts.
  std::optional<Json> count;
  std::optional<Json> tags;
  std::optional<Json> extra;
  std::optional<Json> anything;
  std::shared_ptr<Icon> icon;
  std::optional<std::vector<std::shared_ptr<Icon>>> icons;

  static const ModelClass& describe() {
    // Table order is also write order. The test that replaces a text with a dictionary needs type
    // to come before enabled and order.
    static const ModelClass cls = ModelClass::of<LoginWay>(
        "LoginWay", "loginWayKeyMap", field("type", &LoginWay::type), field("enabled", &LoginWay::enabled),
        field("order", &LoginWay::order), field("priority", &LoginWay::priority),
        field("weight", &LoginWay::weight), field("ratio", &LoginWay::ratio),
        field("count", &LoginWay::count, JsonField::number), field("tags", &LoginWay::tags, JsonField::array),
        field("extra", &LoginWay::extra, JsonField::dictionary),
        field("anything", &LoginWay::anything, JsonField::any), field("icon", &LoginWay::icon),
        field("icons", &LoginWay::icons));
    return cls;
  }
};

struct TableBase : ModelOf<TableBase> {
  std::optional<std::string> appCode;
  std::optional<std::string> title;

  static const ModelClass& describe() {
    static const ModelClass cls = ModelClass::of<TableBase>("TableBase", "tableKeyMap",
                                                            field("appCode", &TableBase::appCode),
                                                            field("title", &TableBase::title));
    return cls;
  }
};

// Declares `title` again with another type, and has no key map of its own.
struct Table : ModelOf<Table, TableBase> {
  // Hides the base member without removing it: a Table object holds both, and &Table::title names
  // the integer one.
  std::optional<std::int64_t> title;
  std::optional<bool> debug;

  static const ModelClass& describe() {
    static const ModelClass cls =
        ModelClass::of<Table>("Table", "", field("title", &Table::title), field("debug", &Table::debug));
    return cls;
  }
};

// A class may list itself because the field stores a pointer to describe and does not call it.
// Calling it while the static is still being built would re-enter its initialization.
struct Node : ModelOf<Node> {
  std::optional<std::string> name;
  std::optional<std::vector<std::shared_ptr<Node>>> children;

  static const ModelClass& describe() {
    static const ModelClass cls =
        ModelClass::of<Node>("Node", "", field("name", &Node::name), field("children", &Node::children));
    return cls;
  }
};

// Maps {member: input} onto a LoginWay and reads the member back through toDictionary;
// a null expectation means the field stayed unset.
struct ConversionCase {
  // Used as both the field name and the JSON key, which works as long as no key map is in force.
  const char* member;
  Json input;
  Json expected;
};

class ConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, MapsAndWritesBack) {
  const ConversionCase& c = GetParam();
  Json dictionary = Json::object();
  dictionary[c.member] = c.input;
  auto way = fromDictionary<LoginWay>(dictionary);
  ASSERT_TRUE(way);
  Json back = toDictionary(*way);
  if (c.expected.is_null()) {
    // An unset field must be missing from the output, not present as null.
    EXPECT_FALSE(back.contains(c.member)) << back.dump();
  } else {
    ASSERT_TRUE(back.contains(c.member)) << dictionary.dump();
    EXPECT_EQ(back[c.member], c.expected) << dictionary.dump();
    // Json equality treats 7 and 7.0 as equal, so the type is compared too; without this, a double
    // field written back as an integer would pass.
    EXPECT_EQ(back[c.member].type(), c.expected.type()) << back.dump();
  }
  // Catches a value that leaks into a second field. Zero members is allowed for the unset cases.
  EXPECT_LE(back.size(), 1u) << back.dump();
}

const Json kNull;

// Several rows sit on limits. 12345678901234567890 exceeds int64, and -9007199254740993 is -(2^53
// + 1), which a double cannot hold, so their exact texts show that integers do not pass through
// double. 3000000000 is above the int maximum of 2147483647 and saturates. " -3.5e2x" skips the
// space, stops at x and gives -350, and "1e" drops its unfinished exponent. The float "0.1" must
// return as the double 0.1, which needs floatJson. Of the five icons elements only the two
// dictionaries survive, in order.
INSTANTIATE_TEST_SUITE_P(
    Mapping, ConversionTest,
    testing::Values(
        // texts
        ConversionCase{"type", "abc", "abc"}, ConversionCase{"type", 42, "42"},
        ConversionCase{"type", true, "1"}, ConversionCase{"type", 3.0, "3"}, ConversionCase{"type", 2.5, "2.5"},
        ConversionCase{"type", Json(std::uint64_t{12345678901234567890u}), "12345678901234567890"},
        ConversionCase{"type", Json(std::int64_t{-9007199254740993}), "-9007199254740993"},
        ConversionCase{"type", Json::object(), kNull}, ConversionCase{"type", Json::array(), kNull},
        ConversionCase{"type", kNull, kNull},
        // BOOL
        ConversionCase{"enabled", "YES", true}, ConversionCase{"enabled", "1", true},
        ConversionCase{"enabled", "no", false}, ConversionCase{"enabled", "true", true},
        ConversionCase{"enabled", "t", true}, ConversionCase{"enabled", " y", true},
        ConversionCase{"enabled", "0", false}, ConversionCase{"enabled", "", false},
        ConversionCase{"enabled", "-007", true}, ConversionCase{"enabled", "0.5", false},
        ConversionCase{"enabled", 0, false}, ConversionCase{"enabled", 2, true},
        ConversionCase{"enabled", false, false}, ConversionCase{"enabled", Json::object(), kNull},
        // NSInteger
        ConversionCase{"order", "42", 42}, ConversionCase{"order", "12ab", 12}, ConversionCase{"order", "abc", 0},
        ConversionCase{"order", " \n-7", -7}, ConversionCase{"order", "+8", 8}, ConversionCase{"order", 3.9, 3},
        ConversionCase{"order", "99999999999999999999", INT64_MAX},
        ConversionCase{"order", "-99999999999999999999", INT64_MIN}, ConversionCase{"order", 1e300, INT64_MAX},
        ConversionCase{"order", Json(std::uint64_t{18446744073709551615u}), INT64_MAX},
        ConversionCase{"order", true, 1}, ConversionCase{"order", Json::array(), kNull},
        // int
        ConversionCase{"priority", "42", 42}, ConversionCase{"priority", "3000000000", INT_MAX},
        ConversionCase{"priority", -1e10, INT_MIN}, ConversionCase{"priority", "7.9", 7},
        // double and float
        ConversionCase{"weight", " -3.5e2x", -350.0}, ConversionCase{"weight", "abc", 0.0},
        ConversionCase{"weight", ".5", 0.5}, ConversionCase{"weight", "1e", 1.0}, ConversionCase{"weight", 7, 7.0},
        ConversionCase{"ratio", "0.1", 0.1}, ConversionCase{"ratio", 0.25, 0.25},
        // NSNumber
        ConversionCase{"count", "12ab", 12}, ConversionCase{"count", "abc", 0}, ConversionCase{"count", "2.5", 2.5},
        ConversionCase{"count", 5, 5}, ConversionCase{"count", true, true},
        ConversionCase{"count", Json::object(), kNull},
        // untyped list, dictionary, id
        ConversionCase{"tags", Json::array({1, "a"}), Json::array({1, "a"})}, ConversionCase{"tags", "x", kNull},
        ConversionCase{"tags", Json::object(), kNull},
        ConversionCase{"extra", Json{{"a", 1}}, Json{{"a", 1}}}, ConversionCase{"extra", Json::array({1}), kNull},
        ConversionCase{"anything", "x", "x"}, ConversionCase{"anything", Json{{"a", 1}}, Json{{"a", 1}}},
        // nested model and list of models
        ConversionCase{"icon", Json{{"url", "u"}, {"size", "16"}}, Json{{"url", "u"}, {"size", 16}}},
        ConversionCase{"icon", "text", kNull}, ConversionCase{"icon", Json::array(), kNull},
        ConversionCase{"icons", Json::array({Json{{"url", "a"}}, 5, "x", Json::array(), Json{{"size", 2}}}),
                       Json::array({Json{{"url", "a"}}, Json{{"size", 2}}})},
        ConversionCase{"icons", Json::array(), Json::array()}, ConversionCase{"icons", Json::object(), kNull}));

TEST(ModelMapping, NullLeavesFieldsUnsetAndUnknownMembersAreIgnored) {
  // The walk goes over fields, not over input members, so zzz is never looked up and causes no
  // error.
  auto way = fromDictionary<LoginWay>(Json{{"type", nullptr}, {"enabled", nullptr}, {"icon", nullptr}, {"zzz", 1}});
  // A dictionary that sets nothing still yields a model; null is kept for input that is not a
  // dictionary.
  ASSERT_TRUE(way);
  EXPECT_FALSE(way->type.has_value());
  EXPECT_FALSE(way->enabled.has_value());
  EXPECT_FALSE(way->icon);
  EXPECT_EQ(toDictionary(*way), Json::object());
}

TEST(ModelMapping, ToDictionaryWritesOnlySetFields) {
  LoginWay way;
  EXPECT_EQ(toDictionary(way), Json::object());
  // Empty text, false and 0 count as set, so all three must appear in the output.
  way.type = "";
  way.enabled = false;
  way.order = 0;
  way.icon = std::make_shared<Icon>();
  // An engaged but empty list differs from an unset one and is written as [].
  way.icons.emplace();
  way.icons->push_back(nullptr);  // a null element carries nothing
  // The icon without fields becomes an empty dictionary, and the null list element is dropped
  // instead of being written as null.
  Json expected{{"type", ""}, {"enabled", false}, {"order", 0}, {"icon", Json::object()}, {"icons", Json::array()}};
  EXPECT_EQ(toDictionary(way), expected);
}

TEST(ModelMapping, NonDictionariesGiveNullAndLists) {
  // Covers null, a number, a text and a list, each given to both the typed and the run-time
  // overload.
  for (const Json& value : {Json(), Json(1), Json("x"), Json::array()}) {
    EXPECT_FALSE(fromDictionary<LoginWay>(value)) << value.dump();
    EXPECT_FALSE(fromDictionary(LoginWay::describe(), value)) << value.dump();
  }
  // A single dictionary is not treated as a list of one.
  EXPECT_TRUE(fromArray<Icon>(Json{{"url", "a"}}).empty());
  // Of the four elements the null and the 3 are dropped, while the empty dictionary still makes an
  // Icon with nothing set, hence two.
  auto icons = fromArray<Icon>(Json::array({Json{{"url", "a"}}, nullptr, 3, Json::object()}));
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0]->url, "a");
  EXPECT_FALSE(icons[1]->url.has_value());
}

TEST(ModelMapping, TypeErasedFromDictionaryBuildsTheDescribedClass) {
  // The text "42" must arrive as the integer 42, which shows that Table's own title was filled and
  // not the base's text field.
  std::unique_ptr<Model> model = fromDictionary(Table::describe(), Json{{"title", "42"}, {"appCode", "kq"}});
  ASSERT_TRUE(model);
  // The cast succeeds only if the factory made a real Table and not just its base.
  auto* table = dynamic_cast<Table*>(model.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->title, 42);
  EXPECT_EQ(table->appCode, "kq");
  // The hidden base member of the same name is not the field in force.
  EXPECT_FALSE(static_cast<TableBase*>(table)->title.has_value());
  EXPECT_EQ(&model->modelClass(), &Table::describe());
}

TEST(ModelMapping, PropertyNamesListTheMostDerivedClassFirstWithoutRepeats) {
  // Own fields come first in declared order, then appCode; the base's title is skipped because the
  // name is already taken.
  EXPECT_EQ(propertyNames(Table::describe()), (std::vector<std::string>{"title", "debug", "appCode"}));
  EXPECT_EQ(propertyNames(TableBase::describe()), (std::vector<std::string>{"appCode", "title"}));
  EXPECT_EQ(Table::describe().superclass(), &TableBase::describe());
  EXPECT_TRUE(Table::describe().isKindOf(TableBase::describe()));
  // The relation runs one way, from the derived class up to its base.
  EXPECT_FALSE(TableBase::describe().isKindOf(Table::describe()));
}

TEST(ModelMapping, PropertyTypeNamesFollowTheMemberTypes) {
  // anything and missing both expect nullopt, one as an untyped field and the other as an unknown
  // name.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"type", "NSString"}, {"enabled", "BOOL"},      {"order", "NSInteger"},  {"priority", "int"},
      {"weight", "double"}, {"ratio", "float"},       {"count", "NSNumber"},   {"tags", "NSArray"},
      {"extra", "NSDictionary"}, {"anything", std::nullopt}, {"icon", "Icon"}, {"icons", "NSArray"},
      {"missing", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(propertyTypeName(LoginWay::describe(), name), expected) << name;
  // The same name gives different types depending on the class where the search starts.
  EXPECT_EQ(propertyTypeName(Table::describe(), "title"), "NSInteger");
  EXPECT_EQ(propertyTypeName(TableBase::describe(), "title"), "NSString");
  EXPECT_EQ(LoginWay::describe().listItemClass("icons"), &Icon::describe());
  // A single nested model has an item class too, but listItemClass answers for lists only.
  EXPECT_EQ(LoginWay::describe().listItemClass("icon"), nullptr);
}

TEST(ModelMapping, RecursiveModelsMapBothWays) {
  // Three levels deep, with a1 and b having no children member at all.
  Json tree{{"name", "root"},
            {"children", Json::array({Json{{"name", "a"}, {"children", Json::array({Json{{"name", "a1"}}})}},
                                      Json{{"name", "b"}}})}};
  auto root = fromDictionary<Node>(tree);
  // Stops the test before the dereferences below could touch an unset list or a missing element.
  ASSERT_TRUE(root && root->children && root->children->size() == 2);
  EXPECT_EQ((*(*root->children)[0]->children)[0]->name, "a1");
  // Full equality also shows that the leaves do not gain an empty children list on the way back.
  EXPECT_EQ(toDictionary(*root), tree);
}

class KeyMapTest : public testing::Test {
 protected:
  void SetUp() override {
    // The source is asked by entry name. Priority is mapped to the number 5 on purpose, to reach
    // the fallback for entries that are not texts, and the base's entry also maps debug, which
    // only the subclass declares.
    env_->shared<CoreHooks>().setKeyMapSource([](std::string_view name) -> std::optional<Json> {
      if (name == "loginWayKeyMap")
        return Json{{"type", "info.kind"}, {"enabled", "flags.on"}, {"order", "rank"}, {"priority", 5}};
      if (name == "tableKeyMap") return Json{{"appCode", "app.code"}, {"debug", "dbg"}};
      return std::nullopt;
    });
  }
  // gtest builds a new fixture for each test, so env_ exists before SetUp runs and is not carried
  // over to the next test.
  testing_support::TestEnvironment env_;
};

TEST_F(KeyMapTest, DottedKeyPathsReadNestedMembersAndAreWrittenBackNested) {
  // No member here is called type, enabled or order, so those three fields can be filled only
  // through their key paths.
  Json input{{"info", {{"kind", "phone"}}}, {"flags", {{"on", "1"}}}, {"rank", "3"}, {"priority", 9}};
  auto way = fromDictionary<LoginWay>(input);
  ASSERT_TRUE(way);
  EXPECT_EQ(way->type, "phone");
  EXPECT_EQ(way->enabled, true);
  EXPECT_EQ(way->order, 3);
  // A key-map value that is not a text falls back to the property's own name.
  EXPECT_EQ(way->priority, 9);
  // Paths are restored but values come back converted: the text "1" as true and the text "3" as
  // the number 3.
  EXPECT_EQ(toDictionary(*way),
            (Json{{"info", {{"kind", "phone"}}}, {"flags", {{"on", true}}}, {"rank", 3}, {"priority", 9}}));
}

TEST_F(KeyMapTest, KeyPathsThroughNonDictionariesReadNothing) {
  // Both paths stop at their first step: info is a text, and flags is a list, whose elements are
  // not searched. The type member is there to show that a mapped field does not fall back to its
  // own name.
  auto way = fromDictionary<LoginWay>(Json{{"info", "phone"}, {"flags", Json::array({Json{{"on", 1}}})}, {"type", "x"}});
  ASSERT_TRUE(way);
  EXPECT_FALSE(way->type.has_value());
  EXPECT_FALSE(way->enabled.has_value());
}

TEST_F(KeyMapTest, WritingANestedPathReplacesAMemberThatIsNotADictionary) {
  // Takes the place of the source set in SetUp and answers every name with the same map, in which
  // one field's path is the start of two others.
  env_->shared<CoreHooks>().setKeyMapSource([](std::string_view) -> std::optional<Json> {
    return Json{{"type", "info"}, {"enabled", "info.on"}, {"order", "info.rank"}};
  });
  LoginWay way;
  way.type = "phone";  // written first, then replaced by the dictionary the paths need
  way.enabled = true;
  way.order = 2;
  // The text at info gives way to an empty dictionary when info.on is stored. By the time
  // info.rank follows, info is a dictionary and is kept, so both values remain.
  EXPECT_EQ(toDictionary(way), (Json{{"info", {{"on", true}, {"rank", 2}}}}));
}

TEST_F(KeyMapTest, ASubclassWithoutItsOwnKeyMapUsesItsBaseClassKeyMap) {
  // Here debug is a decoy: the inherited map sends the field to dbg, so YES must win over no.
  auto table = fromDictionary<Table>(Json{{"app", {{"code", "kq"}}}, {"dbg", "YES"}, {"debug", "no"}});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->appCode, "kq");
  EXPECT_EQ(table->debug, true);
  // Title was not in the input and stays out; debug returns under dbg and the app code nested
  // under app.
  EXPECT_EQ(toDictionary(*table), (Json{{"dbg", true}, {"app", {{"code", "kq"}}}}));
}

TEST(ModelMappingWithoutEnvironment, EveryFieldUsesItsOwnName) {
  // Checks the precondition first, since an environment still current could supply a key map and
  // make the result meaningless.
  ASSERT_EQ(platform::Environment::current(), nullptr);
  // Offers a value at both the plain name and the path KeyMapTest maps type to; getting guest
  // proves the plain name was used.
  auto way = fromDictionary<LoginWay>(Json{{"type", "guest"}, {"info", {{"kind", "phone"}}}});
  ASSERT_TRUE(way);
  EXPECT_EQ(way->type, "guest");
}

}  // namespace
}  // namespace sdk

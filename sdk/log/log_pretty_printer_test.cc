/*
 * Compares the pretty printer's output, mostly character for character, for JSON values, scalars,
 * response bodies and errors. The fixture gives the current environment's logger a table of short
 * distinct texts, and the printer looks them up when it is called. Words such as "items", "nil" or
 * "Text:" in the expectations therefore come from that table, while brackets, quotes and
 * indentation come from the printer. The last test leaves the fixture out, so only the printer's
 * own structure remains.
 */
#include "sdk/log/log_pretty_printer.h"

#include <gtest/gtest.h>

#include "platform/foundation/date_format.h"
#include "platform/foundation/url.h"
#include "sdk/log/log_test_fixture.h"

namespace sdk {
namespace {

using platform::Json;
namespace pp = LogPrettyPrinter;

class LogPrettyPrinterTest : public ::testing::Test {
 protected:
  // Built anew for each test, before its body runs; its constructor loads the texts, so a test
  // needs no setup of its own.
  testing::LogTestEnvironment env_;
};

// A dictionary nested `levels` deep: {"k": {"k": ... {"leaf": 1}}}.
Json nestedDictionary(int levels) {
  // The innermost dictionary counts as level one, so the loop adds levels - 1 wrappers: 3 gives
  // {"k": {"k": {"leaf": 1}}}.
  Json value = Json{{"leaf", 1}};
  for (int i = 1; i < levels; ++i) value = Json{{"k", value}};
  return value;
}

Json nestedArray(int levels) {
  // Four elements, one more than fits on a single line, so a fully printed innermost array
  // contains "[3]: 4", which the depth test searches for.
  Json value = Json::array({1, 2, 3, 4});
  for (int i = 1; i < levels; ++i) value = Json::array({value});
  return value;
}

TEST_F(LogPrettyPrinterTest, ArraysOfUpToThreeScalarsStayOnOneLine) {
  // The boolean prints as 1, not true. One element is enough for the multi-line form when it is a
  // container, yet the inner [1] stays on one line because its own element is a scalar.
  struct Case {
    Json array;
    std::string expected;
  } cases[] = {
      {Json::array({1, 2, 3}), "[1, 2, 3]"},
      {Json::array({1.5, "a", true}), "[1.5, \"a\", 1]"},
      {Json::array({1, 2, 3, 4}), "[\n  [0]: 1\n  [1]: 2\n  [2]: 3\n  [3]: 4\n]"},
      {Json::array({Json{{"a", 1}}}), "[\n  [0]: {\n    a: 1\n  }\n]"},
      {Json::array({Json::array({1})}), "[\n  [0]: [1]\n]"},
      {Json::array(), "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(pp::describe(c.array), c.expected) << c.array.dump();
}

TEST_F(LogPrettyPrinterTest, DictionariesSortKeysAndIndentTwoSpacesPerLevel) {
  // Keys are given out of order to exercise the sorting, and the null sits inside a dictionary, so
  // it prints as "<null>" and not as the nil text.
  Json value = {{"zeta", "z"}, {"alpha", Json{{"inner", nullptr}, {"b", Json::object()}}}, {"mid", Json::array()}};
  EXPECT_EQ(pp::describe(value),
            "{\n"
            "  alpha: {\n"
            "    b: {}\n"
            "    inner: <null>\n"
            "  }\n"
            "  mid: []\n"
            "  zeta: \"z\"\n"
            "}");
  EXPECT_EQ(pp::describe(Json::object()), "{}");
}

TEST_F(LogPrettyPrinterTest, DepthLimitsPrintOnlyTheCount) {
  // Seven dictionary levels print in full; the eighth shows its count.
  std::string seven = pp::describe(nestedDictionary(7));
  // Depth starts at 7 and drops by one per level, so the seventh dictionary is still printed with
  // depth 1 and the eighth gets 0.
  EXPECT_NE(seven.find("leaf: 1"), std::string::npos);
  EXPECT_EQ(seven.find("items"), std::string::npos);
  std::string eight = pp::describe(nestedDictionary(8));
  EXPECT_EQ(eight.find("leaf"), std::string::npos);
  EXPECT_NE(eight.find("k: {1 items}"), std::string::npos) << eight;

  // Five array levels print in full; the sixth shows its count.
  std::string five = pp::describe(nestedArray(5));
  EXPECT_NE(five.find("[3]: 4"), std::string::npos) << five;
  std::string six = pp::describe(nestedArray(6));
  EXPECT_EQ(six.find("[3]: 4"), std::string::npos);
  EXPECT_NE(six.find("[0]: [4 items]"), std::string::npos) << six;

  // A count stays on one line, so the level of 3 adds no indentation.
  EXPECT_EQ(pp::describeDictionary(Json{{"a", 1}, {"b", 2}}, 3, 0), "{2 items}");
  // A negative depth acts like 0, and the count format has no singular form.
  EXPECT_EQ(pp::describeArray(Json::array({1}), 0, -1), "[1 items]");
  // The closing bracket takes the indentation of the level asked for.
  EXPECT_EQ(pp::describeDictionary(Json{{"a", 1}}, 1, 7), "{\n    a: 1\n  }");
}

TEST_F(LogPrettyPrinterTest, TopLevelValues) {
  EXPECT_EQ(pp::describe(Json()), "nil");
  // Text at the top level is returned without the quotes it gets inside a container.
  EXPECT_EQ(pp::describe(Json("plain")), "plain");
  // A double with a whole value prints without a fraction.
  EXPECT_EQ(pp::describe(Json(3.0)), "3");
  EXPECT_EQ(pp::describeParameters(Json::object()), "(empty)");
  // A non-empty array still gives the empty text, because only dictionaries count as parameters.
  EXPECT_EQ(pp::describeParameters(Json::array({1})), "(empty)");
  EXPECT_EQ(pp::describeParameters(Json{{"a", "b"}}), "{\n  a: \"b\"\n}");
}

TEST_F(LogPrettyPrinterTest, ScalarsOfEveryKind) {
  EXPECT_EQ(pp::describeScalar(Json("x")), "\"x\"");
  EXPECT_EQ(pp::describeScalar(Json(42)), "42");
  std::vector<std::uint8_t> data(12);
  EXPECT_EQ(pp::describeScalar(std::span<const std::uint8_t>(data)), "<12 bytes>");
  auto url = platform::Url::parse("https://example.test/a?b=1");
  ASSERT_TRUE(url);
  EXPECT_EQ(pp::describeScalar(*url), "\"https://example.test/a?b=1\"");
  // 2026-01-01 00:00 UTC, the environment's zone.
  EXPECT_EQ(pp::describeScalar(pp::Date{1767225600.0}), "\"2026-01-01 00:00\"");
}

// Offers just description(), which routes it to the describeScalar template for arbitrary objects.
struct Described {
  std::string text;
  std::string description() const { return text; }
};

TEST_F(LogPrettyPrinterTest, LongDescriptionsAreCutAfter200Characters) {
  EXPECT_EQ(pp::describeScalar(Described{std::string(200, 'x')}), std::string(200, 'x'));
  EXPECT_EQ(pp::describeScalar(Described{std::string(201, 'x')}), std::string(200, 'x') + "...");
  // Characters, not bytes: 201 Cyrillic letters are cut to 200 whole letters.
  std::string letters;
  // Each letter takes two bytes in UTF-8, so the 200 letters kept are 400 bytes.
  for (int i = 0; i < 201; ++i) letters += "\xD0\x96";
  EXPECT_EQ(pp::describeScalar(Described{letters}), letters.substr(0, 400) + "...");
  // A container given as a scalar prints its compact text, cut the same way.
  Json big = Json::array();
  // The compact text of 0 to 99 has 190 digits, 99 commas and 2 brackets, 291 characters in all;
  // cut to 200 plus the three dots it gives 203.
  for (int i = 0; i < 100; ++i) big.push_back(i);
  std::string text = pp::describeScalar(big);
  EXPECT_EQ(text.size(), 203u);
  EXPECT_EQ(text.substr(0, 6), "[0,1,2");
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST_F(LogPrettyPrinterTest, ResponseBodies) {
  EXPECT_EQ(pp::describeResponse(bytesOf(R"({"code":0,"list":[1,2]})")),
            "{\n  code: 0\n  list: [1, 2]\n}");
  EXPECT_EQ(pp::describeResponse(bytesOf("not json")), "Text:\nnot json");
  // A bare number is not a JSON document: it is shown as text.
  EXPECT_EQ(pp::describeResponse(bytesOf("42")), "Text:\n42");
  std::string exact(500, 'a');
  EXPECT_EQ(pp::describeResponse(bytesOf(exact)), "Text:\n" + exact);
  std::string longer(501, 'b');
  // The label carries the full length, 501, not the 500 characters shown.
  EXPECT_EQ(pp::describeResponse(bytesOf(longer)), "Text (501):\n" + std::string(500, 'b') + "...");
  // 0xFF can't occur in UTF-8, so the body is neither JSON nor text and only its size is printed.
  EXPECT_EQ(pp::describeResponse(std::vector<std::uint8_t>{0xFF, 0xFE, 0x00}), "<binary 3>");
  EXPECT_EQ(pp::describeResponse(std::optional<std::vector<std::uint8_t>>()), "nil");
  EXPECT_EQ(pp::describeResponse(Json()), "nil");
  EXPECT_EQ(pp::describeResponse(Json{{"a", 1}}), "{\n  a: 1\n}");
}

TEST_F(LogPrettyPrinterTest, Errors) {
  auto plain = platform::Error::make("NetworkCore", -1001, "timed out");
  // Without user info the text ends in a line break; with it, the closing brace comes last.
  EXPECT_EQ(pp::describeError(plain), "Code: -1001\nDescription: timed out\n");
  auto withInfo = platform::Error::make("Server", 5, "refused", Json{{"reason", "x"}});
  EXPECT_EQ(pp::describe(withInfo), "Code: 5\nDescription: refused\nInfo:\n{\n  reason: \"x\"\n}");
  EXPECT_EQ(pp::describeError(nullptr), "no error");
}

// Uses TEST, not TEST_F, so no fixture creates an environment and the printer falls back to the
// empty texts.
TEST(LogPrettyPrinterNoStrings, WorksWithoutTexts) {
  // No environment at all: the surrounding texts are empty, the structure stays.
  EXPECT_EQ(pp::describe(Json()), "");
  // The empty count format leaves nothing between the braces, so this looks just like an empty
  // dictionary.
  EXPECT_EQ(pp::describeDictionary(Json{{"a", 1}}, 0, 0), "{}");
  EXPECT_EQ(pp::describe(Json::array({1, 2})), "[1, 2]");
}

}  // namespace
}  // namespace sdk

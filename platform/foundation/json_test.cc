/*
 * Checks toStrictPrettyJsonText and parseJson mainly against nlohmann's own dump and parse, on
 * fixed cases and on random documents. libraryStrict and libraryParse turn the library's refusals
 * into nullopt, so both sides can be compared as optionals. randomValue supplies the writer and
 * the parser tests from fixed seeds, so a failing document comes up again on the next run. Where
 * the behaviour differs from the library on purpose, as with numbers that are not finite or the
 * nesting limit, the expected result is stated directly.
 */
#include "platform/foundation/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

// What the library's strict indented writer gives, nullopt where it throws.
std::optional<std::string> libraryStrict(const Json& value) {
  try {
    return value.dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

TEST(StrictPrettyJsonTest, WritesExactlyWhatTheLibraryWritesAndRefusesWhatItCannot) {
  const Json tokens = Json::parse(R"({"b": 1, "a": [true, false, null, -7, 18446744073709551615, 0.1, 1.0, 1e100],
      "nested": {"empty": {}, "list": [], "deep": [[{"x": [1, {"y": "z"}]}]]},
      "escapes": "quote \" backslash \\ slash / \b\f\n\r\t \u0001 \u001f \u007f",
      "unicode": "кириллица 中文 😀 \u200f", "": ""})");
  // The malformed texts are built from std::string, since Json::parse would refuse such bytes
  // before the writer saw them. For instance, ED A0 80 would decode to U+D800, F4 90 80 80 to
  // U+110000, and E0 80 AF is "/" spread over three bytes.
  const struct {
    const char* name;
    Json value;
    bool written;
  } cases[] = {
      {"a mixed document", tokens, true},
      {"an empty object", Json::object(), true},
      {"an array at the top", Json::array({1, "two", Json::object()}), true},
      {"a lone text", Json("plain"), true},
      {"a bad byte in a text", Json{{"k", std::string("ok\xff")}}, false},
      {"a bad byte in a key", Json{{std::string("\xc0\xaf"), 1}}, false},
      {"a cut-off sequence", Json{{"k", std::string("\xe2\x82")}}, false},
      {"a surrogate", Json{{"k", std::string("\xed\xa0\x80")}}, false},
      {"above U+10FFFF", Json{{"k", std::string("\xf4\x90\x80\x80")}}, false},
      {"an overlong three-byte form", Json{{"k", std::string("\xe0\x80\xaf")}}, false},
      {"binary", Json{{"k", Json::binary({1, 2, 3})}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> ours = toStrictPrettyJsonText(c.value);
    EXPECT_EQ(ours.has_value(), c.written);
    // Refused cases are not compared: the library does not throw on a binary value but writes it
    // as an object, so the two differ there.
    if (c.written) {
      EXPECT_EQ(ours, libraryStrict(c.value));
    }
  }
  // Numbers that are not finite: the library would write null, which no reader takes back.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // The valid 1 comes first, so the writer has already produced some text when it fails, and
    // that part must not be returned.
    EXPECT_EQ(toStrictPrettyJsonText(Json{{"n", Json::array({1, bad})}}), std::nullopt);
  }
}

// Random documents of every kind of value, texts of random bytes among them.
Json randomValue(std::mt19937& rng, int depth) {
  // Beyond depth 3 the array and object kinds are out of range, so the recursion ends with plain
  // values at depth 4 at the latest.
  std::uniform_int_distribution<int> kind(0, depth > 3 ? 5 : 7);
  auto randomText = [&] {
    // The last four pieces are malformed. No piece starts with a continuation byte, so a cut-off
    // sequence is never completed by the piece after it.
    static const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "\n", "\x01", "\x7f", "é", "中",
                                                    "😀", "\xff", "\xe2\x82", "\xed\xa0\x80", "\xf0\x9f\x98"};
    std::string text;
    int n = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < n; ++i) text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    return text;
  };
  switch (kind(rng)) {
    case 0: return Json(nullptr);
    case 1: return Json(std::uniform_int_distribution<int>(0, 1)(rng) == 1);
    // The upper bound defaults to the type's maximum, so the whole signed range is drawn from.
    case 2: return Json(std::uniform_int_distribution<std::int64_t>(std::numeric_limits<std::int64_t>::min())(rng));
    case 3: return Json(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
    case 4:
    case 5: return Json(randomText());
    case 6: {
      Json array = Json::array();
      for (int i = std::uniform_int_distribution<int>(0, 4)(rng); i > 0; --i) array.push_back(randomValue(rng, depth + 1));
      return array;
    }
    default: {
      Json object = Json::object();
      // A key drawn twice overwrites its earlier value, so the object may end up with fewer
      // members than the count drawn.
      for (int i = std::uniform_int_distribution<int>(0, 4)(rng); i > 0; --i)
        object[randomText()] = randomValue(rng, depth + 1);
      return object;
    }
  }
}

TEST(StrictPrettyJsonTest, AgreesWithTheLibraryOnRandomDocuments) {
  std::mt19937 rng(20261219);
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    Json document = randomValue(rng, 0);
    std::optional<std::string> expected = libraryStrict(document);
    ASSERT_EQ(toStrictPrettyJsonText(document), expected) << "document " << i;
    refused += !expected;
  }
  EXPECT_GT(refused, 100);  // the bad texts were reached
}

TEST(StrictPrettyJsonTest, OverridesAreWrittenAsOperatorBracketWouldPutThem) {
  const Json base = Json::parse(R"({"user": "ann", "timestamp": "caller's", "list": [1, 2], "flag": true})");
  const Json overrides = Json::parse(R"({"timestamp": "1767225600", "data": {"token": "t", "id": "7"}})");
  Json merged = base;
  // "timestamp" keeps its second place with the new value, and "data" goes to the end: user,
  // timestamp, list, flag, data.
  for (const auto& [key, value] : overrides.items()) merged[key] = value;
  EXPECT_EQ(toStrictPrettyJsonText(base, &overrides), libraryStrict(merged));
  EXPECT_EQ(toStrictPrettyJsonText(Json::object(), &overrides), libraryStrict(overrides));
  // Empty overrides are not the same as null: they take the merging path, which must still write
  // "{}" on one line when both sides are empty.
  const Json none = Json::object();
  EXPECT_EQ(toStrictPrettyJsonText(Json::object(), &none), "{}");
  EXPECT_EQ(toStrictPrettyJsonText(base, &none), libraryStrict(base));
  // Both sides must be objects; a bad text among the overrides refuses the whole.
  EXPECT_EQ(toStrictPrettyJsonText(Json::array(), &overrides), std::nullopt);
  const Json notObject = Json::array();
  EXPECT_EQ(toStrictPrettyJsonText(base, &notObject), std::nullopt);
  const Json badText = Json{{"k", std::string("\xff")}};
  EXPECT_EQ(toStrictPrettyJsonText(base, &badText), std::nullopt);
}

// The library's own reading of a text, for comparison (nullopt where it refuses).
std::optional<Json> libraryParse(const std::string& text) {
  // With exceptions off, the library reports a refusal by returning a discarded value.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

TEST(ParseJsonTest, ReadsWhatTheLibraryReads) {
  std::mt19937 rng(20261220);
  for (int i = 0; i < 2000; ++i) {
    // Wrapped in an array because randomValue may return a bare scalar, which parseJson refuses at
    // the top level.
    Json document = Json::array({randomValue(rng, 0)});
    // Replaces malformed bytes, so every document becomes text that both parsers must accept.
    const std::string text = toJsonText(document);
    std::optional<Json> expected = libraryParse(text);
    ASSERT_TRUE(expected) << text;
    std::optional<Json> got = parseJson(text);
    ASSERT_TRUE(got) << text;
    ASSERT_EQ(got->dump(), expected->dump()) << text;  // member order included
  }
}

TEST(ParseJsonTest, RepeatedKeysKeepTheirFirstPlaceAndTakeTheLastValueInSmallAndBigObjects) {
  // One count on each side of the parser's kIndexFrom of 16: with 3 members the repeated key is
  // found by walking them, with 40 through the key index.
  for (int members : {3, 40}) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k1\":\"again\",\"last\":true}";
    std::optional<Json> got = parseJson(text);
    ASSERT_TRUE(got) << members;
    EXPECT_EQ(got->dump(), libraryParse(text)->dump()) << members;
    // Only "last" adds a member: 3 gives k0, k1, k2 and last, so 4.
    EXPECT_EQ(got->size(), static_cast<std::size_t>(members) + 1);
    EXPECT_EQ((*got)["k1"], "again");
    EXPECT_EQ(got->begin().key(), "k0");
  }
}

TEST(ParseJsonTest, NestingBeyondTheLimitIsRefusedAndBracketsInTextsDoNotCount) {
  auto nested = [](std::size_t levels, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
  };
  // Each "{\"a\":[" step opens two levels: 128 steps reach exactly 256 and are read, while 255
  // steps would reach 510. The cases with tens of thousands of levels must be refused without
  // exhausting the stack.
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {nested(kMaxJsonDepth, "[", "", "]"), true},
      {nested(kMaxJsonDepth + 1, "[", "", "]"), false},
      {nested(kMaxJsonDepth - 1, "{\"a\":[", "1", "]}"), false},  // two levels per step
      {nested(kMaxJsonDepth / 2, "{\"a\":[", "1", "]}"), true},
      {nested(50000, "[", "", "]"), false},
      {nested(60000, "{\"r\":", "1", "}"), false},
      {nested(50000, "[", "", ""), false},  // never closed
      {"[\"" + std::string(100000, '[') + "\"]", true},
  };
  for (const Case& c : cases) {
    std::string reason;
    std::optional<Json> got = parseJson(c.text, &reason);
    // Prints only the start of the text, as some cases run to hundreds of thousands of bytes.
    EXPECT_EQ(got.has_value(), c.readable) << c.text.substr(0, 40) << " (" << c.text.size() << " bytes)";
    if (!c.readable) {
      EXPECT_FALSE(reason.empty());
    }
  }
}

TEST(ParseJsonTest, AnObjectOfManyMembersIsReadInFull) {
  // Linear time: 300,000 members (about 6 MB), which the ordered map alone would need
  // minutes for.
  std::string text = "{";
  for (int i = 0; i < 300000; ++i) text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  std::optional<Json> got = parseJson(text);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 300000u);
  EXPECT_EQ(got->back(), 299999);
  // back() gives only the value, so the last key is read through an iterator.
  EXPECT_EQ(std::prev(got->end()).key(), "m299999");
}

}  // namespace
}  // namespace platform

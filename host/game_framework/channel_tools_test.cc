/*
 * Tests the JSON helpers on texts and values they must take or refuse, and findValue() on a real
 * bundle folder. The helper tests need no environment. The lookup test writes an Info.json first
 * and then starts an environment whose options point at that folder.
 */
#include "host/game_framework/channel_tools.h"

#include <fstream>

#include <gtest/gtest.h>

#include "host/game_framework/find_value.h"
#include "tests/support/test_environment.h"

namespace host {
namespace {

TEST(ChannelToolsTest, OnlyStrictObjectsBecomeDictionaries) {
  struct Case {
    std::string text;
    bool isObject;
  };
  // The case with the zero byte gives its length: {"a":1} is 7 characters, so 8 keeps the zero as
  // a trailing byte, which must be refused. A plain literal would end before it and pass as an
  // object.
  const Case cases[] = {
      {R"({"ZoneID":3,"RoleName":"Ann"})", true},
      {" {} \n", true},
      {"[1,2]", false},
      {"42", false},
      {"\"text\"", false},
      {"", false},
      {"{bad", false},
      {std::string("{\"a\":1}\0", 8), false},
      {R"({"a":1} {"b":2})", false},
  };
  for (const auto& c : cases) {
    auto dict = ChannelTools::getDictionaryFromJSONString(c.text);
    EXPECT_EQ(dict.has_value(), c.isObject) << c.text;
  }
}

TEST(ChannelToolsTest, DictionaryToTextKeepsMemberOrderAndRefusesNonObjects) {
  auto dict = ChannelTools::getDictionaryFromJSONString(R"({"uid":"7","name":"Ann","token":"t"})");
  ASSERT_TRUE(dict);
  EXPECT_EQ(ChannelTools::getJSONStringFromDictionary(*dict), R"({"uid":"7","name":"Ann","token":"t"})");
  EXPECT_FALSE(ChannelTools::getJSONStringFromDictionary(platform::Json::array()));
  // A default-made Json is null, not an empty object, so it is refused like the array.
  EXPECT_FALSE(ChannelTools::getJSONStringFromDictionary(platform::Json()));
}

TEST(FindValueTest, ReadsTheMainBundlesInfoDictionary) {
  auto bundleDir = testing_support::makeTempDir("gs-find-value-");
  // The stream is a temporary, closed at the end of this statement, so the content is written out
  // before the environment starts.
  std::ofstream(bundleDir / "Info.json") << R"({"Halcyon_InitUrl":"http://127.0.0.1:9/init","Count":5,"On":true})";
  {
    testing_support::TestEnvironmentOptions options;
    options.bundleDir = bundleDir;
    testing_support::TestEnvironment env(options);
    EXPECT_EQ(findValue("Halcyon_InitUrl"), "http://127.0.0.1:9/init");
    EXPECT_EQ(findValue("Count"), "5");
    // True reads as "1", not "true".
    EXPECT_EQ(findValue("On"), "1");
    EXPECT_EQ(findValue("Missing"), std::nullopt);
  }
  // The environment's scope has closed, so nothing in it still uses the folder when it is removed.
  std::filesystem::remove_all(bundleDir);
}

}  // namespace
}  // namespace host

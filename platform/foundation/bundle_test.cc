/*
 * Exercises Bundle against real files in the test environment's bundle folder. Since a Bundle
 * reads Info.json only while it is constructed, the tests write the file first and then build the
 * object, or build a new one for each variant. The cases cover normal lookups, the display name
 * fallback, damaged Info files, and resource names that try to leave the folder.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

using testing_support::TestEnvironment;

class BundleTest : public ::testing::Test {
 protected:
  void writeInfo(std::string_view text) {
    // A failed ASSERT returns from this helper only, so the calling test carries on with the
    // failure recorded.
    ASSERT_TRUE(writeFileAtomically(t_->bundleDir() / "Info.json", text));
  }
  TestEnvironment t_;
};

TEST_F(BundleTest, ReadsTheInfoDictionary) {
  writeInfo(R"({"CFBundleIdentifier":"com.example.game","CFBundleShortVersionString":"1.4.2",
               "CFBundleVersion":"142","CFBundleDisplayName":"Game","CFBundleName":"GameShell",
               "Halcyon_InitUrl":"http://127.0.0.1/init","Nested":{"a":[1,2]}})");
  // Must come after writeInfo, as the dictionary is not read again once the shared bundle exists.
  Bundle& bundle = t_->shared<Bundle>();
  EXPECT_EQ(bundle.path(), t_->bundleDir());
  EXPECT_EQ(bundle.resourcePath(), t_->bundleDir());
  EXPECT_EQ(bundle.bundleIdentifier(), "com.example.game");
  EXPECT_EQ(bundle.shortVersion(), "1.4.2");
  EXPECT_EQ(bundle.buildVersion(), "142");
  EXPECT_EQ(bundle.displayName(), "Game");
  EXPECT_EQ(bundle.objectForInfoKey("Halcyon_InitUrl"), Json("http://127.0.0.1/init"));
  EXPECT_EQ(bundle.objectForInfoKey("Nested"), Json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(bundle.objectForInfoKey("Missing"), std::nullopt);
  // Sorted keys would put "CFBundleDisplayName" first, so this fails if the JSON type stops
  // keeping file order.
  EXPECT_EQ(bundle.infoDictionary().begin().key(), "CFBundleIdentifier");  // order kept
}

TEST_F(BundleTest, DisplayNameFallsBackToTheBundleName) {
  // The display name is absent, empty, and not a text, in that order.
  for (const char* info : {R"({"CFBundleName":"GameShell"})",
                           R"({"CFBundleDisplayName":"","CFBundleName":"GameShell"})",
                           R"({"CFBundleDisplayName":7,"CFBundleName":"GameShell"})"}) {
    SCOPED_TRACE(info);
    writeInfo(info);
    EXPECT_EQ(Bundle(t_->bundleDir()).displayName(), "GameShell");
  }
}

TEST_F(BundleTest, MissingOrBrokenInfoGivesAnEmptyDictionary) {
  const char* broken[] = {
      "",                                       // empty file
      "{\"CFBundleIdentifier\":\"a\"",          // cut short
      "{\"CFBundleIdentifier\":\"a\"}garbage",  // trailing text
      "42",                                     // a bare number
      "[\"CFBundleIdentifier\"]",               // not an object
  };
  {
    // Runs before the first writeInfo of this test, while the file does not exist yet.
    Bundle bundle(t_->bundleDir());  // no Info.json at all
    EXPECT_TRUE(bundle.infoDictionary().is_object());
    EXPECT_TRUE(bundle.infoDictionary().empty());
    EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);
    EXPECT_EQ(bundle.displayName(), std::nullopt);
  }
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    writeInfo(text);
    Bundle bundle(t_->bundleDir());
    EXPECT_TRUE(bundle.infoDictionary().is_object());
    EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);
  }
  // Trailing NUL bytes after the object.
  writeInfo(std::string_view("{\"CFBundleIdentifier\":\"a\"}\0\0", 28));
  // The object takes 26 characters and the NULs two more, hence the explicit 28 above; without it
  // the view would stop at the first NUL and parse cleanly.
  EXPECT_EQ(Bundle(t_->bundleDir()).bundleIdentifier(), std::nullopt);
}

TEST_F(BundleTest, FindsResourcesInsideTheBundleOnly) {
  const auto dir = t_->bundleDir();
  // A folder counts as a resource just as a file does.
  std::filesystem::create_directories(dir / "SdkBundleMarker.bundle");
  ASSERT_TRUE(writeFileAtomically(dir / "strings.json", "{}"));
  ASSERT_TRUE(writeFileAtomically(dir / "README", "x"));
  // Something just outside the bundle that a traversal would reach.
  ASSERT_TRUE(writeFileAtomically(dir.parent_path() / "secret.txt", "x"));
  Bundle bundle(dir);

  EXPECT_EQ(bundle.pathForResource("SdkBundleMarker", "bundle"), dir / "SdkBundleMarker.bundle");
  EXPECT_EQ(bundle.pathForResource("strings", "json"), dir / "strings.json");
  EXPECT_EQ(bundle.pathForResource("README", ""), dir / "README");
  EXPECT_EQ(bundle.pathForResource("missing", "json"), std::nullopt);
  EXPECT_EQ(bundle.pathForResource("strings", "txt"), std::nullopt);

  struct Refused {
    std::string name, type;
  };
  // The pair of "" and "." is refused only once joined to "..", and "..secret" is refused although
  // it has no slash. The length 9 keeps the NUL inside "strings\0x", which would otherwise be cut
  // to "strings" and found.
  const Refused refused[] = {
      {"../secret", "txt"}, {"..", ""},           {".", ""},  {"", ""},
      {"", "."},            {"sub/strings", "json"}, {"strings", "json/.."},
      {"/etc/passwd", ""},  {"..secret", "txt"},  {"strings", "..json"},
      {std::string("strings\0x", 9), "json"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name + "|" + r.type);
    EXPECT_EQ(bundle.pathForResource(r.name, r.type), std::nullopt);
  }
}

}  // namespace
}  // namespace platform

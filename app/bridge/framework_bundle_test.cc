/*
 * Runs the bundle loader against a real engine framework, whose folder a macro names, and against
 * broken folders made in a temporary directory. The first test walks the success path from folder
 * to engine object. The second checks that each kind of failure gives no principal class and
 * leaves a telling reason in loadError().
 */
#include "app/bridge/framework_bundle.h"

#include <fstream>

#include <gtest/gtest.h>

#include "host/engine/unity_framework.h"
#include "tests/support/test_environment.h"

namespace app {
namespace {

TEST(FrameworkBundleTest, LoadsTheEngineAndAnswersItsPrincipalClass) {
  auto bundle = FrameworkBundle::bundleWithPath(GS_ENGINE_FRAMEWORK_DIR);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->executablePath(), std::filesystem::path(GS_ENGINE_FRAMEWORK_DIR) / "UnityFramework");
  // This holds only while nothing else in the process has loaded the engine. FrameworkBundle does
  // not close the binary again, so a test that loads it earlier in the same process would break
  // this line.
  EXPECT_FALSE(bundle->isLoaded());
  ASSERT_TRUE(bundle->load()) << bundle->loadError();
  EXPECT_TRUE(bundle->isLoaded());
  EXPECT_TRUE(FrameworkBundle::bundleWithPath(GS_ENGINE_FRAMEWORK_DIR)->isLoaded());  // seen by anyone

  auto* principal = static_cast<const host::UnityFrameworkClass*>(bundle->principalClass());
  ASSERT_NE(principal, nullptr) << bundle->loadError();
  EXPECT_STREQ(principal->name, "UnityFramework");
  host::UnityFramework* engine = principal->getInstance();
  ASSERT_NE(engine, nullptr);
  // getInstance() is expected to hand out one shared object, not a new engine for each call.
  EXPECT_EQ(engine, principal->getInstance());
  EXPECT_EQ(engine->appController(), nullptr);
}

TEST(FrameworkBundleTest, ABundleThatCannotLoadSaysWhy) {
  auto dir = testing_support::makeTempDir("gs-framework-");
  EXPECT_FALSE(FrameworkBundle::bundleWithPath(dir / "Missing.framework"));

  struct Case {
    const char* folder;
    const char* info;                // Info.json, or null for none
    const char* binaryFrom;          // a file copied in as the binary, or null (a text file)
    const char* binaryName;
    // A fragment looked for inside loadError(), since the full text holds the temporary path or
    // the loader's own wording.
    std::string reason;
  };
  const Case cases[] = {
      {"NoBinary.framework", nullptr, nullptr, nullptr, "is missing"},
      {"Text.framework", R"({"CFBundleExecutable":"Text"})", nullptr, "Text", "Text"},
      {"Plain.framework", R"({"CFBundleExecutable":"libplain.so"})", GS_PLAIN_SHARED_LIBRARY, "libplain.so",
       "exports no gs_principal_class"},
  };
  for (const auto& c : cases) {
    auto folder = dir / c.folder;
    std::filesystem::create_directories(folder);
    if (c.info) std::ofstream(folder / "Info.json") << c.info;
    if (c.binaryFrom) std::filesystem::copy_file(c.binaryFrom, folder / c.binaryName);
    else if (c.binaryName) std::ofstream(folder / c.binaryName) << "not a library\n";
    auto bundle = FrameworkBundle::bundleWithPath(folder);
    ASSERT_TRUE(bundle) << c.folder;
    EXPECT_FALSE(bundle->isLoaded()) << c.folder;
    EXPECT_EQ(bundle->principalClass(), nullptr) << c.folder;
    EXPECT_NE(bundle->loadError().find(c.reason), std::string::npos) << c.folder << ": " << bundle->loadError();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace app

// The screen gallery's page in a real web engine (WebKitGTK under the test's own X
// display): the gallery program draws a small gallery (two screens on one phone, both
// orientations, every theme) into a fresh folder, the page is opened from its file as a
// developer opens it, and a script in the page checks that it loaded whole and that
// every picture it names was found and decoded.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/webkit/web_view.h"
#include "tests/support/test_environment.h"
#include "tests/support/xvfb_display.h"

namespace integration {
namespace {

using platform::Json;

constexpr double kRealBound = 30;  // seconds a real engine may take per step

// Runs the gallery program with `args`; its exit status, or -1 when it did not end normally.
int runGallery(const std::vector<std::string>& args) {
  std::vector<std::string> all{GS_GALLERY_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class GalleryPage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_NE(testing_support::XvfbDisplay::forProcess(&error), nullptr) << error;
  }
  Json evaluate(const std::string& script) {
    std::optional<Json> result;
    view->evaluateJavaScript(script, [&](const Json& value, const std::optional<platform::Error>& failure) {
      result = failure ? Json() : value;
    });
    if (!env->mainLoop().runUntil([&] { return result.has_value(); }, kRealBound)) return nullptr;
    return *result;
  }

  testing_support::TestEnvironment env;
  testing_support::ScopedTempDir out{"gs-gallery-test-"};
  std::shared_ptr<platform::WebView> view;
};

TEST_F(GalleryPage, ThePageLoadsAndEveryPictureIsFound) {
  ASSERT_EQ(runGallery({"--out=" + out.path.string(), "--screens=first_login,toast_top", "--devices=notched-phone",
                        "--languages=en", "--jobs=2"}),
            0);
  const auto page = out.path / "index.html";
  ASSERT_TRUE(std::filesystem::exists(page));
  std::ifstream manifestFile(out.path / "gallery.json");
  std::string manifestText((std::istreambuf_iterator<char>(manifestFile)), std::istreambuf_iterator<char>());
  auto manifest = platform::parseJson(manifestText);
  ASSERT_TRUE(manifest && manifest->is_array());
  // Two screens, two orientations, the bundle's colours and at least one scenario theme.
  ASSERT_GE(manifest->size(), 8u);
  for (const auto& entry : *manifest) {
    ASSERT_TRUE(entry["image"].is_string()) << entry.dump();
    EXPECT_TRUE(std::filesystem::exists(out.path / entry["image"].get<std::string>())) << entry.dump();
  }

  view = platform::WebView::create(env.env(), platform::Rect(0, 0, 1280, 900));
  platform::UrlRequest request;
  request.url = "file://" + page.string();
  view->load(request);
  // Loaded: the document is complete and every picture has finished, found or not.
  bool loaded = false;
  for (int round = 0; round < 400 && !loaded; ++round) {
    loaded = evaluate("document.readyState === 'complete' && document.images.length > 0 && "
                      "Array.from(document.images).every(i => i.complete)") == true;
    if (!loaded) env->mainLoop().runUntil([] { return false; }, 0.05);
  }
  ASSERT_TRUE(loaded) << "the page did not finish loading: " << evaluate("document.readyState").dump();

  Json report = evaluate(R"(JSON.stringify({
    images: document.images.length,
    broken: Array.from(document.images).filter(i => !(i.naturalWidth > 0)).map(i => i.getAttribute('src')),
    sections: Array.from(document.querySelectorAll('section')).map(s => s.id),
    figures: document.querySelectorAll('figure').length,
    failed: document.querySelectorAll('figure.failed').length,
    outside: Array.from(document.querySelectorAll('[src],[href]'))
      .map(e => e.getAttribute('src') || e.getAttribute('href'))
      .filter(u => /^[a-z]+:/i.test(u) && !u.startsWith('#'))
  }))");
  ASSERT_TRUE(report.is_string()) << report.dump();
  auto r = platform::parseJson(report.get<std::string>());
  ASSERT_TRUE(r) << report.dump();
  EXPECT_EQ((*r)["images"].get<std::size_t>(), manifest->size());
  EXPECT_EQ((*r)["broken"], Json::array()) << "every picture is found and decoded";
  EXPECT_EQ((*r)["sections"], (Json::array({"first_login", "toast_top"})));
  EXPECT_EQ((*r)["figures"].get<std::size_t>(), manifest->size());
  EXPECT_EQ((*r)["failed"].get<int>(), 0);
  EXPECT_EQ((*r)["outside"], Json::array()) << "the page names no outside address";

  // GS_GALLERY_SCREENSHOT=<file.png>: the page as it looks now, for the README.
  if (const char* file = std::getenv("GS_GALLERY_SCREENSHOT")) {
    platform::ImagePtr picture;
    bool taken = false;
    view->snapshot([&](platform::ImagePtr image) {
      picture = std::move(image);
      taken = true;
    });
    ASSERT_TRUE(env->mainLoop().runUntil([&] { return taken; }, kRealBound));
    ASSERT_TRUE(picture);
    std::vector<std::uint8_t> png = picture->pngData();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }

  // The filters hide what does not match: landscape only leaves half the pictures.
  EXPECT_EQ(evaluate("const s = document.querySelector('select[name=orientation]'); s.value = 'landscape';"
                     "s.dispatchEvent(new Event('change'));"
                     "document.querySelectorAll('figure:not(.hidden)').length"),
            Json(manifest->size() / 2));
}

}  // namespace
}  // namespace integration

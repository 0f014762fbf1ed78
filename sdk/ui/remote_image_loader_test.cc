/*
 * Exercises the image loader end to end against a scripted URL session, a virtual-time environment
 * and a real temporary folder. A World bundles one environment with its fake session, and the
 * fixture builds it on the first world() call, so a test sets up strings and cache files before
 * that call. Tests start loads, run the main loop until a request is pending or a completion has
 * run, then inspect images, request counts and files on disk. Dropping the World while keeping the
 * container acts as an app restart: the memory cache is lost and the disk cache stays.
 */
#include "sdk/ui/remote_image_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/file_attributes.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"
#include "platform/net/url_session_fake.h"
#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "sdk/base/digest.h"
#include "sdk/base/sdk_runtime_state.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace sdk {
namespace {

// The default 2 by 2 image keeps bodies small, and a caller passes a size only to break the
// loader's pixel limit.
std::vector<std::uint8_t> pngOf(const platform::Color& color, platform::Size size = {2, 2}) {
  return platform::Image::filled(color, size)->pngData();
}

// Two different solid colours let a test tell which answer an image came from by reading a single
// pixel.
const platform::Color kRed{1, 0, 0, 1};
const platform::Color kBlue{0, 0, 1, 1};

// What one load handed to its completion.
struct Outcome {
  // Stays false until the completion runs, which separates a load that was dropped from one that
  // ended with an error.
  bool called = false;
  bool onMain = false;
  platform::ImagePtr image;
  std::optional<platform::Error> error;
};

// A virtual-time world with a scripted URL session; the container can be given so that a
// second world finds what the first left in it.
class World {
 public:
  // The order matters here: the bundle is written before the environment is built over its folder,
  // and the bundle name and the fake session are in place before anyone can call loader(). The
  // loader binds its session as a reference when it is constructed, so a session installed later
  // would not be the one it uses.
  explicit World(const std::filesystem::path& container, std::optional<platform::Json> strings = std::nullopt) {
    platform::EnvironmentOptions options;
    options.containerDir = container;
    options.bundleDir = container / "bundle";
    // Decided before `strings` is moved from, because the answer is needed again once the
    // environment exists.
    const bool ownStrings = strings.has_value();
    if (ownStrings) testing_support::writeTestBundle(options.bundleDir, {.strings = std::move(strings)});
    options.virtualTime = true;
    env = std::make_unique<platform::Environment>(std::move(options));
    if (ownStrings) env->shared<SdkRuntimeState>().setBundleName("SdkBundleMarker");
    auto fake = std::make_unique<platform::FakeUrlSession>();
    // The raw pointer is taken before ownership passes to the environment; it is valid only as
    // long as `env` lives.
    session = fake.get();
    env->install<platform::UrlSession>(std::move(fake));
  }

  RemoteImageLoader& loader() { return env->shared<RemoteImageLoader>(); }
  platform::RunLoop& loop() { return env->mainLoop(); }
  // Completions arrive on the main queue, so nothing asynchronous is seen unless the loop is run.
  // Callers check the returned flag, so a result that never comes is reported as a failure.
  bool waitFor(const std::function<bool()>& done) { return loop().runUntil(done, 5); }

  // The callback holds `outcome` by reference, so the Outcome must outlive the load or the loader.
  // Tests that keep theirs as locals rely on the loader dropping unfinished completions when it is
  // destroyed with the world.
  RemoteImageCompletion recordInto(Outcome& outcome) {
    return [&outcome](platform::ImagePtr image, std::optional<platform::Error> error) {
      EXPECT_FALSE(outcome.called) << "a completion runs once";
      outcome.called = true;
      outcome.onMain = platform::isMainThread();
      outcome.image = std::move(image);
      outcome.error = std::move(error);
    };
  }
  // Loads and waits for the outcome.
  Outcome loadNow(const std::string& url) {
    Outcome outcome;
    loader().load(url, recordInto(outcome));
    // EXPECT rather than ASSERT, since the ASSERT macros return without a value and this function
    // has to return an Outcome.
    EXPECT_TRUE(waitFor([&] { return outcome.called; })) << url;
    return outcome;
  }
  // Waits until `count` requests are waiting for an answer.
  bool waitForPending(std::size_t count) {
    // The match is exact, not "at least". Waiting is needed even right after load(), because the
    // disk cache is read first and the request goes out only once that read finds nothing.
    return waitFor([&] { return session->pendingTasks().size() == count; });
  }

  std::unique_ptr<platform::Environment> env;
  platform::FakeUrlSession* session = nullptr;
};

class RemoteImageLoaderTest : public ::testing::Test {
 protected:
  RemoteImageLoaderTest() : container_(testing_support::makeTempDir()) {}
  ~RemoteImageLoaderTest() override {
    // The environment goes first, so that nothing is still working in the container when it is
    // deleted. The error_code overload keeps a failed removal from throwing out of a destructor.
    world_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(container_, ignored);
  }
  World& world() {
    // `strings_` is copied, not moved, so a world built after restart() gets the same table unless
    // the test changes it in between.
    if (!world_) world_ = std::make_unique<World>(container_, strings_);
    return *world_;
  }
  // Only the world is dropped; the next world() call builds a new one on the same container, with
  // an empty memory cache and a request count of zero. References to the old loader or session
  // must not be used afterwards.
  void restart() { world_.reset(); }

  std::filesystem::path container_;
  std::optional<platform::Json> strings_;
  std::unique_ptr<World> world_;
};

// The disk cache's limits from the string table, and files placed in the cache folder
// before the loader starts, dated back from the virtual now.
class RemoteImageDiskCacheTest : public RemoteImageLoaderTest {
 protected:
  static constexpr double kHour = 3600;
  RemoteImageDiskCacheTest() : png_(pngOf(kRed)) {}
  std::filesystem::path cached(const std::string& url) {
    // Spells out the cache path by hand instead of asking the loader, because asking would start
    // the loader, and with it the first trim, before the test has placed its files.
    return container_ / "Library" / "Caches" / RemoteImageLoader::kCacheFolderName / sha256Hex(url);
  }
  // A cache file for `url` (a good image unless `bytes` says otherwise) written `age` ago.
  void place(const std::string& url, double age, std::optional<std::string> bytes = std::nullopt) {
    testing_support::writeTestFile(cached(url), bytes ? *bytes : std::string(png_.begin(), png_.end()));
    // A fresh virtual clock supplies the time the age is subtracted from, so no world has to exist
    // yet. A failed ASSERT here leaves only place(), not the test that called it.
    ASSERT_TRUE(platform::setFileCreationDate(cached(url), platform::VirtualClock().wallTime() - age));
  }
  // Room for two of the test's images but not three, and two days.
  void limitToTwoImages() {
    // For a PNG of 80 bytes the limit is 160 + 40 = 200: two files take 160 and fit, three take
    // 240 and do not. Deriving it from the real size keeps this true if the encoder's output
    // changes.
    strings_ = platform::Json{{"remoteImageCacheMaxBytes", png_.size() * 2 + png_.size() / 2},
                              {"remoteImageCacheMaxAgeDays", 2}};
  }
  std::vector<std::uint8_t> png_;
};

constexpr const char* kUrl = "https://cdn.example/icons/a.png";

TEST_F(RemoteImageLoaderTest, DownloadsOnceThenAnswersFromMemoryAtOnce) {
  world().session->enqueueAnswer(kUrl, platform::FakeAnswer::http(200, pngOf(kRed)));
  Outcome first = world().loadNow(kUrl);
  ASSERT_TRUE(first.image);
  EXPECT_FALSE(first.error);
  EXPECT_TRUE(first.onMain);
  EXPECT_EQ(first.image->pixel(0, 0), kRed);
  // Checked with no further turn of the loop, so the file has to be written by the time the
  // completion runs.
  EXPECT_TRUE(std::filesystem::is_regular_file(world().loader().diskCachePath(kUrl)));

  Outcome again;
  world().loader().load(kUrl, world().recordInto(again));
  // The loop is not run between load() and this check, so only a synchronous answer can pass.
  EXPECT_TRUE(again.called) << "a memory hit answers before load returns";
  // Compares pointers: the memory cache hands out the same image object, not a second decode.
  EXPECT_EQ(again.image, first.image);
  EXPECT_EQ(world().session->requestCount(), 1u);
  EXPECT_EQ(world().session->requests()[0].method, "GET");
}

TEST_F(RemoteImageLoaderTest, LoadsOfOneAddressShareOneDownload) {
  Outcome outcomes[3];
  // All three loads start before the loop runs, so the later two must join a download that has not
  // yet reached the session.
  for (auto& outcome : outcomes) world().loader().load(kUrl, world().recordInto(outcome));
  ASSERT_TRUE(world().waitForPending(1));
  ASSERT_TRUE(world().session->complete(world().session->pendingTasks()[0], platform::FakeAnswer::http(200, pngOf(kBlue))));
  // Only the last load is waited for, so the checks below also require the first two to have been
  // answered no later than it.
  ASSERT_TRUE(world().waitFor([&] { return outcomes[2].called; }));
  for (auto& outcome : outcomes) {
    ASSERT_TRUE(outcome.image);
    EXPECT_EQ(outcome.image, outcomes[0].image);
  }
  EXPECT_EQ(world().session->requestCount(), 1u);
}

TEST_F(RemoteImageLoaderTest, DiskCacheOutlivesTheEnvironment) {
  world().session->enqueueAnswer(kUrl, platform::FakeAnswer::http(200, pngOf(kRed)));
  ASSERT_TRUE(world().loadNow(kUrl).image);

  restart();
  // Any request would now fail, so an image can only have come from the disk.
  world().session->setDefaultAnswer(platform::FakeAnswer::failure(platform::url_error::kNotConnectedToInternet));
  Outcome offline = world().loadNow(kUrl);
  ASSERT_TRUE(offline.image) << "read from the container's Caches folder";
  EXPECT_EQ(offline.image->pixel(1, 1), kRed);
  EXPECT_EQ(world().session->requestCount(), 0u);

  // A cache file that no longer decodes is dropped and the image fetched again.
  restart();
  // The new world's memory cache is empty, so the load below has to read this file and cannot be
  // answered from an earlier decode.
  ASSERT_TRUE(platform::writeFileAtomically(world().loader().diskCachePath(kUrl), "garbage"));
  world().session->enqueueAnswer(kUrl, platform::FakeAnswer::http(200, pngOf(kBlue)));
  Outcome refetched = world().loadNow(kUrl);
  ASSERT_TRUE(refetched.image);
  // Blue was only ever sent by the second answer, while the file once held red, so this proves a
  // new download.
  EXPECT_EQ(refetched.image->pixel(0, 0), kBlue);
  EXPECT_EQ(world().session->requestCount(), 1u);
}

TEST_F(RemoteImageLoaderTest, FailuresReachTheCompletionAndCacheNothing) {
  struct Case {
    const char* url;
    std::optional<platform::FakeAnswer> answer;  // nullopt: no request may be made
    const char* domain;
    std::int64_t code;
  };
  // The 404 carries a valid PNG, which shows that the status decides before the body does. The
  // wide image is 5000 by 1: few pixels in total, but one side is over the limit of 4096. The
  // timeout keeps the session's own error domain instead of the loader's.
  const Case cases[] = {
      {"", std::nullopt, remote_image_error::kDomain, remote_image_error::kUnsupportedUrl},
      {"not a url", std::nullopt, remote_image_error::kDomain, remote_image_error::kUnsupportedUrl},
      {"ftp://cdn.example/a.png", std::nullopt, remote_image_error::kDomain, remote_image_error::kUnsupportedUrl},
      {"file:///etc/hostname", std::nullopt, remote_image_error::kDomain, remote_image_error::kUnsupportedUrl},
      {"https://cdn.example/missing.png", platform::FakeAnswer::http(404, pngOf(kRed)), remote_image_error::kDomain,
       remote_image_error::kHttpStatus},
      {"https://cdn.example/page.html", platform::FakeAnswer::text(200, "<html></html>"), remote_image_error::kDomain,
       remote_image_error::kNotAnImage},
      {"https://cdn.example/empty.png", platform::FakeAnswer::http(200), remote_image_error::kDomain,
       remote_image_error::kNotAnImage},
      {"https://cdn.example/wide.png", platform::FakeAnswer::http(200, pngOf(kRed, {5000, 1})),
       remote_image_error::kDomain, remote_image_error::kNotAnImage},
      {"https://cdn.example/slow.png", platform::FakeAnswer::failure(platform::url_error::kTimedOut),
       platform::url_error::kDomain, platform::url_error::kTimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // One world serves every case, so requests are counted as a difference from this value.
    std::size_t before = world().session->requestCount();
    if (c.answer) world().session->enqueueAnswer(c.url, *c.answer);
    Outcome outcome = world().loadNow(c.url);
    EXPECT_FALSE(outcome.image);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, c.domain);
    EXPECT_EQ(outcome.error->code, c.code);
    EXPECT_TRUE(outcome.onMain);
    // Rejected addresses must add 0 requests, and the others exactly 1, which also rules out a
    // silent retry.
    EXPECT_EQ(world().session->requestCount(), before + (c.answer ? 1 : 0));
    EXPECT_FALSE(world().loader().memoryCachedImage(c.url));
    EXPECT_FALSE(std::filesystem::exists(world().loader().diskCachePath(c.url)));
  }
  // A failed address is tried again by the next load.
  world().session->enqueueAnswer("https://cdn.example/slow.png", platform::FakeAnswer::http(200, pngOf(kRed)));
  EXPECT_TRUE(world().loadNow("https://cdn.example/slow.png").image);
}

TEST_F(RemoteImageLoaderTest, FollowsRedirectsToWebAddressesOnly) {
  auto redirectTo = [](const std::string& location) {
    return platform::FakeAnswer::http(302, {}, {{"Location", location}});
  };
  auto& session = *world().session;
  session.enqueueAnswer(kUrl, redirectTo("https://mirror.example/a.png"));
  session.enqueueAnswer("https://mirror.example/a.png", platform::FakeAnswer::http(200, pngOf(kRed)));
  Outcome moved = world().loadNow(kUrl);
  ASSERT_TRUE(moved.image);
  EXPECT_EQ(session.requestCount(), 2u);
  EXPECT_TRUE(std::filesystem::exists(world().loader().diskCachePath(kUrl))) << "cached under the address asked for";

  session.enqueueAnswer("https://cdn.example/local.png", redirectTo("file:///etc/hostname"));
  session.enqueueAnswer("https://cdn.example/nowhere.png", platform::FakeAnswer::http(301));
  // Answers requests that have nothing queued, so loop.png redirects to itself without end.
  session.setDefaultAnswer(redirectTo("https://cdn.example/loop.png"));
  for (const char* url : {"https://cdn.example/local.png", "https://cdn.example/nowhere.png", "https://cdn.example/loop.png"}) {
    SCOPED_TRACE(url);
    std::size_t before = session.requestCount();
    Outcome outcome = world().loadNow(url);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, remote_image_error::kHttpStatus);
    // The first request plus five followed redirects make 6. The redirect to a file address and
    // the one without a Location should fail after their first request.
    EXPECT_LE(session.requestCount() - before, 6u) << "at most five redirects are followed";
  }
}

TEST_F(RemoteImageLoaderTest, CacheFilesStayInsideTheCacheFolder) {
  // Dot segments written plainly, percent-encoded, mixed with encoded slashes, and placed in the
  // query: each would climb out of the folder if any part of the address were used as a path.
  const char* urls[] = {
      "https://cdn.example/../../../../etc/passwd",
      "https://cdn.example/%2e%2e/%2e%2e/Library/keychain.db",
      "https://cdn.example/a/..%2f..%2f..%2fx.png",
      "https://cdn.example/icon.png?name=/../../x",
  };
  for (const char* url : urls) world().session->enqueueAnswer(url, platform::FakeAnswer::http(200, pngOf(kRed)));
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    std::filesystem::path path = world().loader().diskCachePath(url);
    EXPECT_EQ(path.parent_path(), world().loader().diskCacheFolder());
    // A SHA-256 digest has 32 bytes, written as two hexadecimal digits each.
    EXPECT_EQ(path.filename().string().size(), 64u) << "a SHA-256 in hexadecimal";
    EXPECT_EQ(path.filename().string().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(world().loadNow(url).image);
  }
  std::size_t files = 0;
  // Walks the whole container rather than the cache folder, so a file written anywhere else in it
  // is found too. No string table is set in this test, so no bundle files are in the way.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(container_)) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(entry.path().parent_path(), world().loader().diskCacheFolder()) << entry.path();
    ++files;
  }
  // One file per address: no two addresses share a name, and no temporary file is left behind.
  EXPECT_EQ(files, std::size(urls));
}

TEST_F(RemoteImageLoaderTest, PlaceholderWhileLoadingOrOnlyAfterFailure) {
  auto old = platform::Image::filled(kBlue);
  auto placeholder = platform::Image::filled(platform::Color{0, 1, 0, 1});
  auto& loader = world().loader();

  // Default: the placeholder at once, the image when it arrives.
  auto view = std::make_shared<platform::ImageView>(old);
  loader.setImage(view, kUrl, {placeholder});
  EXPECT_EQ(view->image(), placeholder);
  ASSERT_TRUE(world().waitForPending(1));
  world().session->complete(world().session->pendingTasks()[0], platform::FakeAnswer::http(200, pngOf(kRed)));
  ASSERT_TRUE(world().waitFor([&] { return view->image() != placeholder; }));
  // With no fitHeight the view gets the cached object itself, so the pointers match.
  EXPECT_EQ(view->image(), loader.memoryCachedImage(kUrl));

  // Only after failure: the old image stays while loading, the placeholder comes with the failure.
  const std::string failing = "https://cdn.example/broken.png";
  auto delayed = std::make_shared<platform::ImageView>(old);
  Outcome outcome;
  loader.setImage(delayed, failing, {placeholder, true}, world().recordInto(outcome));
  ASSERT_TRUE(world().waitForPending(1));
  // Checked once the request is out, when the default behaviour would already have swapped in the
  // placeholder.
  EXPECT_EQ(delayed->image(), old);
  world().session->complete(world().session->pendingTasks()[0], platform::FakeAnswer::http(500));
  ASSERT_TRUE(world().waitFor([&] { return outcome.called; }));
  EXPECT_EQ(delayed->image(), placeholder);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code, remote_image_error::kHttpStatus);

  // A cached image is set at once, and shown at the height asked for.
  auto button = std::make_shared<platform::Button>();
  Outcome cached;
  // The first part of the test left this address in the memory cache. Its image is 2 pixels tall,
  // so showing it 20 points tall means a scale of 0.1.
  loader.setImage(button, kUrl, {placeholder, false, 20}, world().recordInto(cached));
  EXPECT_TRUE(cached.called);
  ASSERT_TRUE(button->image(platform::controlStateNormal));
  EXPECT_EQ(button->image(platform::controlStateNormal)->size().height, 20);
}

TEST_F(RemoteImageLoaderTest, AReusedViewShowsOnlyItsLatestAddress) {
  const std::string first = "https://cdn.example/first.png", second = "https://cdn.example/second.png";
  auto& loader = world().loader();
  auto view = std::make_shared<platform::ImageView>();
  Outcome firstOutcome, secondOutcome, other;
  loader.setImage(view, first, {}, world().recordInto(firstOutcome));
  loader.load(first, world().recordInto(other));  // someone else waits for the first image too
  ASSERT_TRUE(world().waitForPending(1));
  platform::TaskId firstTask = world().session->pendingTasks()[0];

  loader.setImage(view, second, {}, world().recordInto(secondOutcome));
  ASSERT_TRUE(world().waitForPending(2));
  // The first download is still pending because of its other waiter, so the newer task is the
  // second entry.
  platform::TaskId secondTask = world().session->pendingTasks()[1];
  world().session->complete(secondTask, platform::FakeAnswer::http(200, pngOf(kBlue)));
  ASSERT_TRUE(world().waitFor([&] { return secondOutcome.called; }));
  // The first image arrives late: it fills the cache and its other waiter, not the view.
  world().session->complete(firstTask, platform::FakeAnswer::http(200, pngOf(kRed)));
  ASSERT_TRUE(world().waitFor([&] { return other.called; }));
  // Runs whatever is still queued, so that the checks that nothing happened cannot pass merely by
  // being early.
  world().loop().runUntilIdle();

  ASSERT_TRUE(view->image());
  EXPECT_EQ(view->image()->pixel(0, 0), kBlue);
  EXPECT_FALSE(firstOutcome.called) << "a superseded load reports nothing";
  EXPECT_TRUE(other.image);

  // Superseded with nobody else waiting: the download is cancelled.
  const std::string third = "https://cdn.example/third.png";
  loader.setImage(view, third);
  ASSERT_TRUE(world().waitForPending(1));
  platform::TaskId thirdTask = world().session->pendingTasks()[0];
  // Superseding `third` removes its only waiter, which cancels the download; `second` is in the
  // memory cache and needs no request.
  loader.setImage(view, second);
  // Comparing the whole list also shows that the first download, which had another waiter, was
  // never cancelled.
  EXPECT_EQ(world().session->cancelledTasks(), std::vector<platform::TaskId>{thirdTask});
  EXPECT_EQ(view->image()->pixel(0, 0), kBlue) << "the cached image, set at once";

  // A view that goes away while its image loads is simply not touched.
  auto gone = std::make_shared<platform::ImageView>();
  loader.setImage(gone, third);
  ASSERT_TRUE(world().waitForPending(1));
  // The loader holds the view weakly, so this destroys it while the request is pending. The
  // download still completes and fills the memory cache.
  gone.reset();
  world().session->complete(world().session->pendingTasks()[0], platform::FakeAnswer::http(200, pngOf(kRed)));
  EXPECT_TRUE(world().waitFor([&] { return loader.memoryCachedImage(third) != nullptr; }));
}

TEST_F(RemoteImageDiskCacheTest, TheLimitsComeFromTheStringTableElseTheDefaults) {
  EXPECT_EQ(world().loader().diskCacheLimits().maxBytes, RemoteImageLoader::kDefaultDiskCacheBytes);
  EXPECT_EQ(world().loader().diskCacheLimits().maxAgeSeconds, 30 * 86400.0);
  restart();
  // Has to come between restart() and the next world() call, since the table is written when a
  // World is built.
  limitToTwoImages();
  EXPECT_EQ(world().loader().diskCacheLimits().maxBytes, png_.size() * 2 + png_.size() / 2);
  EXPECT_EQ(world().loader().diskCacheLimits().maxAgeSeconds, 2 * 86400.0);
}

TEST_F(RemoteImageDiskCacheTest, AtStartFilesPastTheAgeGoThenTheOldestUntilTheRestFit) {
  limitToTwoImages();
  // The limit is 172800 seconds and this file is 172801 seconds old. Once it is gone three full
  // images remain, about 3 sizes against a limit of 2.5, so the oldest of them, edge.png, goes as
  // well and the other two fit.
  place("https://cdn.example/old.png", 2 * 86400 + 1, "tiny");  // past the age limit
  place("https://cdn.example/edge.png", 2 * 86400 - 60);  // within it, but the oldest
  place("https://cdn.example/1.png", 1 * kHour);
  place("https://cdn.example/2.png", 2 * kHour);
  // The trim runs on the loader's disk queue before any disk read that follows it.
  Outcome fromDisk = world().loadNow("https://cdn.example/1.png");
  // Loading one of the survivors doubles as the wait for the trim, so the files can be checked
  // right after it.
  ASSERT_TRUE(fromDisk.image);
  EXPECT_EQ(world().session->requestCount(), 0u);
  EXPECT_FALSE(platform::fileExists(cached("https://cdn.example/old.png")));
  EXPECT_FALSE(platform::fileExists(cached("https://cdn.example/edge.png")));
  EXPECT_TRUE(platform::fileExists(cached("https://cdn.example/1.png")));
  EXPECT_TRUE(platform::fileExists(cached("https://cdn.example/2.png")));
}

TEST_F(RemoteImageDiskCacheTest, ADownloadThatOverfillsTheCacheRemovesTheOldestDownload) {
  limitToTwoImages();
  // Two images fit, so the pass at start removes nothing. The download brings the total to three,
  // and 2.png, dated an hour before 1.png, is the one to go.
  place("https://cdn.example/1.png", 1 * kHour);
  place("https://cdn.example/2.png", 2 * kHour);
  const std::string url = "https://cdn.example/3.png";
  world().session->enqueueAnswer(url, platform::FakeAnswer::http(200, png_));
  ASSERT_TRUE(world().loadNow(url).image);
  // These checks follow the completion without another wait, so the trim after the download has to
  // be over by then.
  EXPECT_TRUE(platform::fileExists(cached(url)));
  EXPECT_TRUE(platform::fileExists(cached("https://cdn.example/1.png")));
  EXPECT_FALSE(platform::fileExists(cached("https://cdn.example/2.png")));
  // Masking with `all` and comparing for equality means read and write for the owner and no access
  // for group or others.
  EXPECT_EQ(std::filesystem::status(cached(url)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace sdk

/*
 * Runs real saves in a temporary environment and checks the files, their numbering, and the
 * answers for success and failure. The fixture's save() starts a save and runs the main loop until
 * the completion has filled an Answer. The failure test instead goes through a table of cases,
 * each with an environment of its own.
 */
#include "platform/uikit/photo_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <thread>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

// What a completion reported; done tells a failed answer from one that has not come yet.
struct Answer {
  bool done = false;
  bool success = false;
  std::optional<Error> error;
  std::thread::id thread;
};

class PhotoLibraryTest : public ::testing::Test {
 protected:
  PhotoLibrary& library() { return env.shared<PhotoLibrary>(); }

  // Saves and waits (real time, bounded) for the completion on the main queue.
  Answer save(ImagePtr image) {
    // Shared with the completion, which could still run after the wait has timed out and this
    // function has returned.
    auto answer = std::make_shared<Answer>();
    library().saveImage(std::move(image), [answer](bool ok, const std::optional<Error>& error) {
      answer->done = true;
      answer->success = ok;
      answer->error = error;
      answer->thread = std::this_thread::get_id();
    });
    EXPECT_FALSE(answer->done) << "the completion never runs inside the call";
    // The completion is posted to the main loop, so it cannot run until the loop is driven here.
    EXPECT_TRUE(env.mainLoop().runUntil([&] { return answer->done; }, 10));
    return *answer;
  }
  // The scale of 2 doubles the size in pixels: 30 by 20 points gives 60 by 40 pixels.
  static ImagePtr image(int w, int h) { return Image::filled(Color{1, 0, 0, 1}, {double(w), double(h)}, 2); }

  testing_support::TestEnvironment testEnv;
  Environment& env = testEnv.env();
};

TEST_F(PhotoLibraryTest, SavesNumberedPrivatePngsAndAnswersOnTheMainQueue) {
  Answer first = save(image(30, 20));
  ASSERT_TRUE(first.success);
  EXPECT_FALSE(first.error);
  // This thread drives the main loop, so an equal id shows that the completion did not run on the
  // saving queue.
  EXPECT_EQ(first.thread, std::this_thread::get_id());
  Answer second = save(image(5, 5));
  ASSERT_TRUE(second.success);

  auto saved = library().savedPhotos();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].path, library().albumDirectory() / "IMG_0001.png");
  EXPECT_EQ(saved[1].path, library().albumDirectory() / "IMG_0002.png");
  // rfind() from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(saved[0].path.parent_path().string().rfind(env.containerDir().string(), 0), 0u) << "inside the container";
  auto bytes = readFile(saved[0].path);
  ASSERT_TRUE(bytes);
  auto decoded = Image::fromPng(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 60);
  EXPECT_EQ(decoded->pixelHeight(), 40);
  EXPECT_EQ(decoded->pixel(3, 3), (Color{1, 0, 0, 1}));
  struct stat st {};
  ASSERT_EQ(::stat(saved[0].path.c_str(), &st), 0);
  // The mask leaves out the file type bits and keeps only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PhotoLibraryTest, NumbersContinueAfterWhatTheAlbumHolds) {
  // The folder must be filled before the first save, because the library scans it once and then
  // counts on its own.
  std::filesystem::create_directories(library().albumDirectory());
  // The first two names count as 7 and 12, with or without padding; the other two are skipped. The
  // next number is therefore 13.
  for (const char* name : {"IMG_0007.png", "IMG_12.png", "notes.txt", "IMG_x.png"})
    std::ofstream(library().albumDirectory() / name) << "x";
  ASSERT_TRUE(save(image(2, 2)).success);
  EXPECT_EQ(library().savedPhotos().at(0).path.filename(), "IMG_0013.png");
}

TEST_F(PhotoLibraryTest, EveryFailureAnswersFalseAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(PhotoLibrary&)> arrange;
    ImagePtr image;
    std::string domain;
    std::int64_t code;  // 0: any
  };
  // One lambda below holds this by reference, so it must outlive the loop over the cases.
  const Error full = Error::make(kFileErrorDomain, ENOSPC, "No space left on device");
  std::vector<Case> cases = {
      {"denied", [](PhotoLibrary& l) { l.setAuthorizationStatus(PhotoAuthorizationStatus::denied); }, image(2, 2),
       kPhotoLibraryErrorDomain, photoLibraryAccessDenied},
      {"restricted", [](PhotoLibrary& l) { l.setAuthorizationStatus(PhotoAuthorizationStatus::restricted); },
       image(2, 2), kPhotoLibraryErrorDomain, photoLibraryAccessDenied},
      {"no image", [](PhotoLibrary&) {}, nullptr, kPhotoLibraryErrorDomain, photoLibraryInvalidImage},
      {"empty image", [](PhotoLibrary&) {}, std::make_shared<Image>(0, 0, 1, std::vector<std::uint32_t>{}),
       kPhotoLibraryErrorDomain, photoLibraryInvalidImage},
      {"album not writable (knob)", [&](PhotoLibrary& l) { l.setWriteFailure(full); }, image(2, 2), kFileErrorDomain,
       ENOSPC},
      {"album path taken by a file",
       [](PhotoLibrary& l) {
         // Only the parent folders are made, and a plain file then takes the album's own name, so
         // creating the folder fails. The table gives code 0 because the exact error number is not
         // pinned down.
         std::filesystem::create_directories(l.albumDirectory().parent_path());
         std::ofstream(l.albumDirectory()) << "not a folder";
       },
       image(2, 2), kFileErrorDomain, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment for each case, so that no knob or blocked path carries over to the next.
    testing_support::TestEnvironment fresh;
    PhotoLibrary& lib = fresh->shared<PhotoLibrary>();
    c.arrange(lib);
    auto answer = std::make_shared<Answer>();
    lib.saveImage(c.image, [answer](bool ok, const std::optional<Error>& error) {
      answer->done = true;
      answer->success = ok;
      answer->error = error;
    });
    ASSERT_TRUE(fresh->mainLoop().runUntil([&] { return answer->done; }, 10));
    EXPECT_FALSE(answer->success);
    // Must stop the test here, as the lines below dereference the error.
    ASSERT_TRUE(answer->error);
    EXPECT_EQ(answer->error->domain, c.domain);
    if (c.code) {
      EXPECT_EQ(answer->error->code, c.code);
    }
    EXPECT_TRUE(lib.savedPhotos().empty());
    std::error_code ec;
    // A refused save may never create the album, and in the last case its path is a file, so
    // emptiness is asked only of a real folder.
    EXPECT_FALSE(std::filesystem::is_directory(lib.albumDirectory(), ec) &&
                 !std::filesystem::is_empty(lib.albumDirectory(), ec));
  }
}

TEST_F(PhotoLibraryTest, AKnobClearedAgainLetsSavesThrough) {
  // The knob refuses the save before it reaches the queue, so no number is used up and the later
  // save still gets 1.
  library().setWriteFailure(Error::make(kFileErrorDomain, EROFS, "Read-only file system"));
  EXPECT_FALSE(save(image(2, 2)).success);
  library().setWriteFailure(std::nullopt);
  ASSERT_TRUE(save(image(2, 2)).success);
  EXPECT_EQ(library().savedPhotos().at(0).path.filename(), "IMG_0001.png");
}

}  // namespace
}  // namespace platform

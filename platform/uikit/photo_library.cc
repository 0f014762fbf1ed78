/*
 * Saves images as numbered PNG files in an album folder. saveImage() first checks for a refusal on
 * the caller's thread, then encodes and writes on a serial queue; either way the answer is posted
 * to the main loop. The mutex guards the status, the failure knob and the list of saved photos,
 * which are reached from several threads. The file counter needs no lock, because only tasks on
 * the queue touch it.
 */
#include "platform/uikit/photo_library.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"

namespace platform {

namespace {

constexpr const char* kFilePrefix = "IMG_";
constexpr const char* kFileSuffix = ".png";
constexpr unsigned kFileMode = 0600;

// The number of an album file name ("IMG_0042.png" -> 42), or -1.
int fileNumber(const std::string& name) {
  std::string prefix = kFilePrefix, suffix = kFileSuffix;
  // The strict size check demands at least one character between prefix and suffix, so "IMG_.png"
  // gives -1.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return -1;
  std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Nine digits reach at most 999999999, which fits an int, so the loop below cannot overflow.
  if (digits.size() > 9) return -1;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

std::unique_ptr<PhotoLibrary> PhotoLibrary::create(Environment& env) { return std::make_unique<PhotoLibrary>(env); }

PhotoLibrary* PhotoLibrary::shared() {
  Environment* env = Environment::current();
  return env ? &env->shared<PhotoLibrary>() : nullptr;
}

PhotoLibrary::PhotoLibrary(Environment& env) : env_(env), queue_(std::make_unique<SerialQueue>("PhotoLibrary")) {}

PhotoLibrary::~PhotoLibrary() {
  // The queue's tasks use this object: let them finish while it is whole.
  queue_.reset();
}

std::filesystem::path PhotoLibrary::albumDirectory() const {
  return env_.containerDir() / "Media" / "DCIM" / "100APPLE";
}

PhotoAuthorizationStatus PhotoLibrary::authorizationStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void PhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
}

void PhotoLibrary::setWriteFailure(std::optional<Error> error) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeFailure_ = std::move(error);
}

std::vector<PhotoLibrary::SavedPhoto> PhotoLibrary::savedPhotos() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return saved_;
}

// Access is checked before the image, and the image before the knob, so a null image with access
// denied reports the denial. The check happens when the save is requested; a status changed later
// does not stop a save already queued.
std::optional<Error> PhotoLibrary::refusal(const ImagePtr& image) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_ != PhotoAuthorizationStatus::authorized)
    return Error::make(kPhotoLibraryErrorDomain, photoLibraryAccessDenied, "The photo library is not accessible.");
  if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0)
    return Error::make(kPhotoLibraryErrorDomain, photoLibraryInvalidImage, "The image has no pixels.");
  return writeFailure_;
}

std::filesystem::path PhotoLibrary::nextPath(const std::filesystem::path& dir) {
  if (lastNumber_ < 0) {
    // Continue after what earlier runs left in the album.
    lastNumber_ = 0;
    std::error_code ec;
    // A folder that cannot be read ends the loop with the count so far, 0 if it never opened. An
    // album holding 7 and 12 continues at 13; gaps are not filled.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      lastNumber_ = std::max(lastNumber_, fileNumber(it->path().filename().string()));
  }
  char name[32];
  // Four digits is a minimum width: after IMG_9999 comes IMG_10000, which fileNumber() reads as
  // well.
  std::snprintf(name, sizeof name, "%s%04d%s", kFilePrefix, ++lastNumber_, kFileSuffix);
  return dir / name;
}

void PhotoLibrary::saveImage(ImagePtr image, Completion completion) {
  // The answer captures the environment rather than this object, since the posted completion may
  // run after the library is destroyed.
  Environment* env = &env_;
  auto answer = [env, completion = std::move(completion)](bool ok, std::optional<Error> error) {
    if (!completion) return;
    env->mainLoop().async([completion, ok, error = std::move(error)] { completion(ok, error); });
  };
  if (std::optional<Error> refused = refusal(image)) {
    answer(false, std::move(refused));
    return;
  }
  queue_->async([this, image = std::move(image), answer = std::move(answer)] {
    std::filesystem::path dir = albumDirectory();
    Error folderError;
    if (!createPrivateFolders(dir, &folderError)) {
      answer(false, std::move(folderError));
      return;
    }
    std::vector<std::uint8_t> png = image->pngData();
    if (png.empty()) {
      answer(false, Error::make(kPhotoLibraryErrorDomain, photoLibraryInvalidImage, "The image could not be encoded."));
      return;
    }
    std::filesystem::path path = nextPath(dir);
    Error error;
    if (!writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), kFileMode,
                             &error)) {
      // Gives the number back, so a failed write leaves no gap. This works because the queue runs
      // one save at a time.
      --lastNumber_;
      answer(false, std::move(error));
      return;
    }
    {
      // Recorded before the answer is posted, so a completion already finds its photo in
      // savedPhotos().
      std::lock_guard<std::mutex> lock(mutex_);
      saved_.push_back({path, image->pixelWidth(), image->pixelHeight()});
    }
    answer(true, std::nullopt);
  });
}

}  // namespace platform

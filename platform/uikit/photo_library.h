#pragma once
// The photo library stand-in: saving an image to the album writes it as a PNG file into
// the container (<container>/Media/DCIM/100APPLE/IMG_NNNN.png, mode 0600, written
// atomically), on a queue of its own, and answers on the main queue. It records what was
// saved, and has knobs for the ways a save fails on a device (access denied or
// restricted, the album not writable), so callers' failure paths can be driven.
//
// One per environment (env.shared<PhotoLibrary>(), or shared()). Any thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/uikit/image.h"

namespace platform {

class Environment;
class SerialQueue;

// The error domain of the photo library; codes are PhotoLibraryErrorCode (file errors
// keep their own domain and errno code).
inline constexpr const char* kPhotoLibraryErrorDomain = "PhotoLibrary";

enum PhotoLibraryErrorCode : int {
  photoLibraryAccessDenied = 1,  // the player denied access, or it is restricted
  photoLibraryInvalidImage = 2,  // no image, or one without pixels
};

enum class PhotoAuthorizationStatus { authorized, denied, restricted };

class PhotoLibrary {
 public:
  // success, and the error when it failed.
  using Completion = std::function<void(bool success, const std::optional<Error>& error)>;

  struct SavedPhoto {
    std::filesystem::path path;
    int pixelWidth = 0;
    int pixelHeight = 0;
  };

  static std::unique_ptr<PhotoLibrary> create(Environment& env);
  // The current environment's library; null without an environment.
  static PhotoLibrary* shared();

  explicit PhotoLibrary(Environment& env);
  // Waits for the saves already asked for (their completions are still posted).
  ~PhotoLibrary();
  PhotoLibrary(const PhotoLibrary&) = delete;
  PhotoLibrary& operator=(const PhotoLibrary&) = delete;

  // Where the album's files go.
  std::filesystem::path albumDirectory() const;

  // Writes `image` into the album as the next IMG_NNNN.png. The completion (optional)
  // runs later on the main queue, never inside this call: (true, nullopt) once the file
  // is in place; (false, error) when access is not authorized, the image is null or
  // empty, the album cannot be written (the file error), or the write-failure knob is
  // set. A failed save leaves no file behind.
  void saveImage(ImagePtr image, Completion completion);

  PhotoAuthorizationStatus authorizationStatus() const;
  // --- knobs (tests)
  void setAuthorizationStatus(PhotoAuthorizationStatus status);
  // While set, every save fails with this error and writes nothing.
  void setWriteFailure(std::optional<Error> error);

  // What was saved, in order.
  std::vector<SavedPhoto> savedPhotos() const;

 private:
  std::optional<Error> refusal(const ImagePtr& image) const;
  // On the queue: the next free file name of the album.
  std::filesystem::path nextPath(const std::filesystem::path& dir);

  Environment& env_;
  mutable std::mutex mutex_;
  PhotoAuthorizationStatus status_ = PhotoAuthorizationStatus::authorized;
  std::optional<Error> writeFailure_;
  std::vector<SavedPhoto> saved_;
  int lastNumber_ = -1;  // -1: not read from the folder yet
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace platform

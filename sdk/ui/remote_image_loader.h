#pragma once
// Loads images from http(s) addresses into image views and buttons, over the process's
// URL session: a memory cache, a disk cache in the container's Caches folder (file names
// are hashes of the address, never the address itself), one download per address however
// many loads wait for it, and a placeholder shown while loading or only after a failure.
// The disk cache is bounded by size and age (DiskCacheLimits, from the string table):
// when the loader starts and after each download, files past the age limit go, then the
// oldest downloads until the folder fits the size limit.
// The loader of the environment is env.shared<RemoteImageLoader>(). Main thread only;
// every completion runs on the main queue.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/weak_anchor.h"
#include "platform/uikit/control.h"
#include "platform/uikit/image.h"

namespace platform {
class Button;
class Clock;
class FileSystem;
class Environment;
class ImageView;
class RunLoop;
class SerialQueue;
class UrlSession;
class View;
}  // namespace platform

namespace sdk {

// The loader's own failures; a transport failure arrives with the session's URL error.
namespace remote_image_error {
inline constexpr const char* kDomain = "RemoteImage";
enum Code : std::int64_t {
  kUnsupportedUrl = 1,  // blank, not a URL, or a scheme other than http and https
  kHttpStatus = 2,      // a status outside 200-299 (after redirects), or a bad redirect
  kNotAnImage = 3,      // the answer's bytes are not a PNG of at most 4096 pixels a side
};
}  // namespace remote_image_error

struct DiskCacheLimits {
  std::uint64_t maxBytes = 0;
  double maxAgeSeconds = 0;
};

struct RemoteImageOptions {
  // Shown while the image loads (by default) or only once loading failed; null: none.
  platform::ImagePtr placeholder;
  // The view keeps what it shows while loading; the placeholder comes only on failure.
  bool placeholderOnlyAfterFailure = false;
  // Above 0: the loaded image is shown this many points tall, whatever its pixel size
  // (its pixels are kept; only the scale changes). The caches keep it as downloaded.
  double fitHeight = 0;
};

// Exactly one of the two is set.
using RemoteImageCompletion = std::function<void(platform::ImagePtr image, std::optional<platform::Error> error)>;
// Identifies a load for cancel(); never 0.
using RemoteImageToken = std::uint64_t;

class RemoteImageLoader {
 public:
  // The folder under the container's Caches folder that holds the disk cache.
  static constexpr const char* kCacheFolderName = "RemoteImages";
  // What the memory cache may hold, in decoded bytes (4 per pixel); the least recently
  // used images leave first.
  static constexpr std::size_t kMemoryCacheBytes = 16u << 20;
  // The disk cache's limits when the string table gives none: 50 MiB, 30 days.
  static constexpr std::uint64_t kDefaultDiskCacheBytes = 50u << 20;
  static constexpr int kDefaultDiskCacheMaxAgeDays = 30;

  explicit RemoteImageLoader(platform::Environment& env);
  // Loads still running end without calling their completions.
  ~RemoteImageLoader();
  RemoteImageLoader(const RemoteImageLoader&) = delete;
  RemoteImageLoader& operator=(const RemoteImageLoader&) = delete;

  static std::unique_ptr<RemoteImageLoader> create(platform::Environment& env);
  // The loader of the current environment.
  static RemoteImageLoader& shared();

  // The image at `url`: from the memory cache (the completion then runs before load
  // returns), else the disk cache, else one GET shared by every load of the same address
  // (following up to 5 redirects to http or https addresses).
  // A downloaded image enters both caches. The completion runs once on the main queue,
  // with the image or with an error (remote_image_error, or the session's URL error).
  RemoteImageToken load(const std::string& url, RemoteImageCompletion completion);
  // The load's completion will not run. When no other load waits for the address, its
  // download is cancelled. An unknown or finished token is ignored.
  void cancel(RemoteImageToken token);

  // Shows the image at `url` in the view. A memory-cached image is set at once; otherwise
  // the view shows the placeholder (or nothing) while loading unless the options say
  // placeholderOnlyAfterFailure, in which case it keeps its image until the end. On
  // failure it shows the placeholder when one is given. A later setImage, or
  // cancelImageLoad, for the same view supersedes this one: its result is never shown
  // and its completion never runs. The view is held weakly.
  void setImage(const std::shared_ptr<platform::ImageView>& view, const std::string& url,
                RemoteImageOptions options = {}, RemoteImageCompletion completion = {});
  // The same for a button's image of one control state.
  void setImage(const std::shared_ptr<platform::Button>& button, const std::string& url,
                RemoteImageOptions options = {}, RemoteImageCompletion completion = {},
                unsigned state = platform::controlStateNormal);
  // Drops the view's pending load, if any; what it shows stays as it is.
  void cancelImageLoad(const platform::View& view);

  platform::ImagePtr memoryCachedImage(const std::string& url) const;
  void clearMemoryCache();
  // The disk cache's folder, and the file that holds (or would hold) the image of `url`:
  // the folder / the SHA-256 of the address in hexadecimal.
  const std::filesystem::path& diskCacheFolder() const { return cacheFolder_; }
  std::filesystem::path diskCachePath(const std::string& url) const;
  // The limits in force: the string table's remoteImageCacheMaxBytes and
  // remoteImageCacheMaxAgeDays, each replaced by its default when absent or below 1.
  const DiskCacheLimits& diskCacheLimits() const { return limits_; }

 private:
  struct Waiter {
    std::string url;
    RemoteImageCompletion completion;
  };
  struct Download {
    std::uint64_t serial = 0;
    std::uint64_t task = 0;  // the session's task, 0 while the disk cache is read
    std::vector<RemoteImageToken> waiters;
  };
  struct Binding {
    std::weak_ptr<platform::View> view;
    RemoteImageToken token = 0;
  };
  using Apply = std::function<void(platform::View&, platform::ImagePtr)>;

  void bind(const std::shared_ptr<platform::View>& view, const std::string& url, RemoteImageOptions options,
            RemoteImageCompletion completion, const Apply& apply);
  void startNetwork(const std::string& url, std::uint64_t serial, const std::string& requestUrl, int redirectsLeft);
  void finish(const std::string& url, std::uint64_t serial, platform::ImagePtr image,
              std::optional<platform::Error> error);
  void remember(const std::string& url, const platform::ImagePtr& image);
  // Queues a pass over the disk cache that removes what is past its limits.
  void trimDiskCache();

  platform::RunLoop& loop_;
  platform::UrlSession& session_;
  platform::Clock& clock_;
  platform::FileSystem& files_;
  std::filesystem::path cacheFolder_;
  DiskCacheLimits limits_;
  std::shared_ptr<platform::SerialQueue> io_;

  RemoteImageToken nextToken_ = 1;
  std::uint64_t nextSerial_ = 1;
  std::unordered_map<RemoteImageToken, Waiter> waiters_;
  std::map<std::string, Download> downloads_;
  std::map<const platform::View*, Binding> bindings_;

  // Least recently used first.
  std::list<std::pair<std::string, platform::ImagePtr>> memoryOrder_;
  std::unordered_map<std::string, std::list<std::pair<std::string, platform::ImagePtr>>::iterator> memory_;
  std::size_t memoryBytes_ = 0;

  platform::WeakAnchor anchor_;  // last: callbacks die before the state they touch
};

}  // namespace sdk

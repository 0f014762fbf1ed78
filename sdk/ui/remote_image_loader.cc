/*
 * Fetches PNG images by URL for image views and buttons, looking in a memory cache, then in a disk
 * cache, then on the network. A request that misses memory becomes a waiter under its token, and
 * waiters for one URL share one download entry, whose serial tells it from a later one for the
 * same URL. The maps and the memory cache have no lock and belong to the main loop; disk work and
 * decoding run on a serial queue, which posts results back to the loop. View bindings sit on top
 * and keep one load per view.
 */
#include "sdk/ui/remote_image_loader.h"
#include "sdk/base/current_environment.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"
#include "platform/foundation/url.h"
#include "platform/net/url_session.h"
#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "sdk/base/digest.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/string_table.h"
#include "sdk/ui/ui_strings.h"

namespace sdk {

namespace {

platform::Error loaderError(std::int64_t code, const std::string& url) {
  static const char* const kDescriptions[] = {
      "",
      "The address is not an http or https URL.",
      "The server did not answer with the image.",
      "The data is not an image.",
  };
  const char* description = code > 0 && code < 4 ? kDescriptions[code] : "";
  platform::Error error = platform::Error::make(remote_image_error::kDomain, code, description);
  error.userInfo[platform::url_error::kFailingUrlKey] = url;
  return error;
}

bool isWebUrl(const std::string& text) {
  auto url = platform::Url::parse(text);
  return url && (url->scheme() == "http" || url->scheme() == "https") && !url->host().empty();
}

std::size_t costOf(const platform::Image& image) {
  // Four bytes per pixel: 100 by 50 pixels cost 20000. The factors are widened to size_t before
  // they are multiplied.
  return static_cast<std::size_t>(image.pixelWidth()) * static_cast<std::size_t>(image.pixelHeight()) * 4;
}

// A PNG whose header claims more pixels than any icon or logo has is refused before
// decoding, so a small hostile file cannot make the decoder allocate gigabytes.
constexpr std::uint32_t kMaxImageSide = 4096;
// A chain may hold five redirects, six requests in all; a sixth redirect is reported as a status
// error.
constexpr int kMaxRedirects = 5;

bool sizeIsPlausible(std::span<const std::uint8_t> bytes) {
  // Signature (8 bytes), IHDR length and type (8), then width and height, big-endian.
  if (bytes.size() < 24) return false;
  // The bytes 00 00 10 00 read as 4096, the largest side let through; 00 00 10 01 is refused.
  auto word = [&](std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           std::uint32_t(bytes[at + 3]);
  };
  return word(16) <= kMaxImageSide && word(20) <= kMaxImageSide;
}

platform::ImagePtr decode(std::span<const std::uint8_t> bytes) {
  if (!sizeIsPlausible(bytes)) return nullptr;
  return platform::Image::fromPng(bytes);
}

platform::ImagePtr decode(std::string_view bytes) {
  return decode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

constexpr double kSecondsPerDay = 86400;

DiskCacheLimits limitsFrom(const UiStrings& strings) {
  DiskCacheLimits limits;
  std::int64_t bytes = strings.remoteImageCacheMaxBytes();
  std::int64_t days = strings.remoteImageCacheMaxAgeDays();
  limits.maxBytes = bytes >= 1 ? static_cast<std::uint64_t>(bytes) : RemoteImageLoader::kDefaultDiskCacheBytes;
  limits.maxAgeSeconds = (days >= 1 ? static_cast<double>(days) : RemoteImageLoader::kDefaultDiskCacheMaxAgeDays) *
                         kSecondsPerDay;
  return limits;
}

// Removes the files written before `now - maxAge`, then the oldest until the rest fit.
void trimFolder(platform::FileSystem& files, const std::filesystem::path& folder, const DiskCacheLimits& limits,
                double now) {
  auto entries = files.listFolder(folder);
  if (!entries) return;
  std::erase_if(*entries, [](const platform::FileInfo& entry) { return entry.isDirectory; });
  std::sort(entries->begin(), entries->end(),
            [](const platform::FileInfo& a, const platform::FileInfo& b) { return a.modified < b.modified; });
  std::uint64_t total = 0;
  for (const auto& entry : *entries) total += entry.size;
  const double cutoff = now - limits.maxAgeSeconds;
  for (const auto& entry : *entries) {
    // Entries run from oldest to newest, so the first one young enough, with the total within the
    // limit, ends the pass. With a limit of 100 and fresh files of 50, 40 and 30, the total of 120
    // drops to 70 once the oldest goes, and the other two stay.
    if (entry.modified >= cutoff && total <= limits.maxBytes) break;
    // A file that cannot be removed still counts: the next pass tries again.
    if (files.removeFile(entry.path)) total -= entry.size;
  }
}

// The image with the scale that makes it `height` points tall (as it is for 0).
platform::ImagePtr fitted(const platform::ImagePtr& image, double height) {
  // A 96 pixel tall image fitted to 32 points gets scale 3, its pixel size unchanged. The negated
  // test also turns away NaN.
  if (!image || !(height > 0) || image->pixelHeight() <= 0) return image;
  return std::make_shared<platform::Image>(image->pixelWidth(), image->pixelHeight(), image->pixelHeight() / height,
                                           image->pixels(), image->renderingMode());
}

}  // namespace

RemoteImageLoader::RemoteImageLoader(platform::Environment& env)
    : loop_(env.mainLoop()),
      session_(env.shared<platform::UrlSession>()),
      clock_(env.clock()),
      files_(env.shared<platform::FileSystem>()),
      cacheFolder_(env.cachesDir() / kCacheFolderName),
      limits_(limitsFrom(env.shared<SdkRuntimeState>().strings().view<UiStrings>())),
      io_(std::make_shared<platform::SerialQueue>("sdk.remote-image")) {
  trimDiskCache();
}

RemoteImageLoader::~RemoteImageLoader() {
  // A download still at its disk read has task 0 and nothing to cancel. Waiting completions are
  // not called here.
  for (const auto& [url, download] : downloads_)
    if (download.task) session_.cancel(download.task);
}

std::unique_ptr<RemoteImageLoader> RemoteImageLoader::create(platform::Environment& env) {
  return std::make_unique<RemoteImageLoader>(env);
}

RemoteImageLoader& RemoteImageLoader::shared() { return sharedOfCurrentEnvironment<RemoteImageLoader>("RemoteImageLoader"); }

std::filesystem::path RemoteImageLoader::diskCachePath(const std::string& url) const {
  return cacheFolder_ / sha256Hex(url);
}

platform::ImagePtr RemoteImageLoader::memoryCachedImage(const std::string& url) const {
  auto it = memory_.find(url);
  return it == memory_.end() ? nullptr : it->second->second;
}

// The map holds iterators into the list, so both are emptied together, and the byte count with
// them. Downloads under way go on and may fill the cache again.
void RemoteImageLoader::clearMemoryCache() {
  memory_.clear();
  memoryOrder_.clear();
  memoryBytes_ = 0;
}

void RemoteImageLoader::trimDiskCache() {
  io_->async([&files = files_, folder = cacheFolder_, limits = limits_, now = clock_.wallTime()] {
    trimFolder(files, folder, limits, now);
  });
}

void RemoteImageLoader::remember(const std::string& url, const platform::ImagePtr& image) {
  if (auto it = memory_.find(url); it != memory_.end()) {
    memoryBytes_ -= costOf(*it->second->second);
    memoryOrder_.erase(it->second);
    memory_.erase(it);
  }
  std::size_t cost = costOf(*image);
  // An image bigger than the whole cache is not kept; without this check it would push out all the
  // others first.
  if (cost > kMemoryCacheBytes) return;
  // The front of the list is the least recently used. With a limit of 100 and images of 60 and 30
  // held, a new 20 drops the 60 and leaves 50 in use. The map entry goes before the list node,
  // since its key is read from that node.
  while (memoryBytes_ + cost > kMemoryCacheBytes && !memoryOrder_.empty()) {
    memoryBytes_ -= costOf(*memoryOrder_.front().second);
    memory_.erase(memoryOrder_.front().first);
    memoryOrder_.pop_front();
  }
  memoryOrder_.emplace_back(url, image);
  memory_[url] = std::prev(memoryOrder_.end());
  memoryBytes_ += cost;
}

RemoteImageToken RemoteImageLoader::load(const std::string& url, RemoteImageCompletion completion) {
  RemoteImageToken token = nextToken_++;
  // A memory hit calls the completion before load() returns, so the caller does not have the token
  // yet; on the other paths the completion comes later from the loop.
  if (auto it = memory_.find(url); it != memory_.end()) {
    // Moves the node to the recently used end; splice keeps the iterator stored in the map valid.
    memoryOrder_.splice(memoryOrder_.end(), memoryOrder_, it->second);
    if (completion) completion(it->second->second, std::nullopt);
    return token;
  }
  waiters_[token] = Waiter{url, std::move(completion)};
  if (!isWebUrl(url)) {
    // Posted, not called here, so the caller has its token first and can still cancel; the lookup
    // then finds no waiter.
    loop_.async(anchor_.bind([this, token, url] {
      auto it = waiters_.find(token);
      if (it == waiters_.end()) return;
      RemoteImageCompletion done = std::move(it->second.completion);
      waiters_.erase(it);
      if (done) done(nullptr, loaderError(remote_image_error::kUnsupportedUrl, url));
    }));
    return token;
  }
  if (auto it = downloads_.find(url); it != downloads_.end()) {
    it->second.waiters.push_back(token);
    return token;
  }
  // If this download is cancelled and the URL is asked for again, the old callbacks carry the old
  // serial and are dropped.
  std::uint64_t serial = nextSerial_++;
  downloads_[url] = Download{serial, 0, {token}};
  // The disk cache first, off the main thread; a file that no longer decodes is removed.
  io_->async([&files = files_, path = diskCachePath(url),
              done = anchor_.bind([this, url, serial](platform::ImagePtr image) {
                if (image) {
                  finish(url, serial, std::move(image), std::nullopt);
                } else {
                  startNetwork(url, serial, url, kMaxRedirects);
                }
              }),
              loop = &loop_]() mutable {
    platform::ImagePtr image;
    if (auto bytes = files.readFile(path)) {
      image = decode(*bytes);
      if (!image) files.removeFile(path);
    }
    loop->async([done = std::move(done), image]() mutable { done(image); });
  });
  return token;
}

void RemoteImageLoader::startNetwork(const std::string& url, std::uint64_t serial, const std::string& requestUrl,
                                     int redirectsLeft) {
  auto it = downloads_.find(url);
  // The download may have been cancelled, or replaced under the same URL, while the disk read or
  // redirect was on its way here.
  if (it == downloads_.end() || it->second.serial != serial) return;
  platform::UrlRequest request;
  // Only the requested address changes from hop to hop; the original URL stays the key for the
  // download, the memory cache and the disk file.
  request.url = requestUrl;
  auto done = anchor_.bind([this, url, serial](platform::ImagePtr image, std::optional<platform::Error> error) {
    finish(url, serial, std::move(image), std::move(error));
  });
  // The session does not follow redirects: a redirect to another http(s) address is
  // fetched from the main queue, so a cancel in between finds the new task.
  auto redirect = anchor_.bind([this, url, serial, redirectsLeft](const std::string& location) {
    startNetwork(url, serial, location, redirectsLeft - 1);
  });
  std::weak_ptr<platform::SerialQueue> io = io_;
  it->second.task = session_.dataTask(
      std::move(request), [io, done, redirect, redirectsLeft, loop = &loop_, url, folder = cacheFolder_,
                           path = diskCachePath(url), files = &files_, limits = limits_, clock = &clock_](
                              std::optional<std::vector<std::uint8_t>> data,
                              std::optional<platform::UrlResponse> response, std::optional<platform::Error> error) {
        if (error || !response) {
          loop->async([done, error]() mutable {
            done(nullptr, error ? *error : platform::url_error::make(platform::url_error::kUnknown));
          });
          return;
        }
        long status = response->statusCode;
        if (status >= 300 && status <= 399) {
          auto location = response->header("Location");
          // No hops left, no Location header (as with a 304) or a target that is not http or https
          // ends the load with a status error.
          if (location && isWebUrl(*location) && redirectsLeft > 0) {
            loop->async([redirect, target = *location]() mutable { redirect(target); });
          } else {
            loop->async([done, url]() mutable { done(nullptr, loaderError(remote_image_error::kHttpStatus, url)); });
          }
          return;
        }
        auto queue = io.lock();
        if (!queue) return;  // the loader is gone
        // Decoding and the disk write stay off the session's queue, which the SDK's
        // other requests share.
        queue->async([done, loop, url, folder, path, status, files, limits, now = clock->wallTime(),
                      bytes = data.value_or(std::vector<std::uint8_t>{})]() mutable {
          if (status < 200 || status > 299) {
            loop->async([done, url]() mutable { done(nullptr, loaderError(remote_image_error::kHttpStatus, url)); });
            return;
          }
          // A missing body arrives as an empty buffer, falls short of the 24 header bytes and is
          // reported as not an image.
          auto image = decode(std::span<const std::uint8_t>(bytes));
          if (!image) {
            loop->async([done, url]() mutable { done(nullptr, loaderError(remote_image_error::kNotAnImage, url)); });
            return;
          }
          // A cache that cannot be written only costs a later download.
          if (files->createFolder(folder) &&
              files->replaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
            trimFolder(*files, folder, limits, now);
          loop->async([done, image]() mutable { done(image, std::nullopt); });
        });
      });
}

void RemoteImageLoader::finish(const std::string& url, std::uint64_t serial, platform::ImagePtr image,
                               std::optional<platform::Error> error) {
  auto it = downloads_.find(url);
  if (it == downloads_.end() || it->second.serial != serial) return;
  std::vector<RemoteImageToken> tokens = std::move(it->second.waiters);
  // The entry goes and the image is remembered before completions run: one that asks for the same
  // URL again then hits memory or starts afresh, instead of joining a finished download.
  downloads_.erase(it);
  if (image) remember(url, image);
  for (RemoteImageToken token : tokens) {
    // Looked up anew each time, because an earlier completion may have cancelled a later token.
    auto w = waiters_.find(token);
    if (w == waiters_.end()) continue;
    RemoteImageCompletion done = std::move(w->second.completion);
    waiters_.erase(w);
    if (!done) continue;
    if (image)
      done(image, std::nullopt);
    else
      done(nullptr, error);
  }
}

void RemoteImageLoader::cancel(RemoteImageToken token) {
  auto w = waiters_.find(token);
  if (w == waiters_.end()) return;
  std::string url = std::move(w->second.url);
  waiters_.erase(w);
  auto it = downloads_.find(url);
  if (it == downloads_.end()) return;
  auto& list = it->second.waiters;
  std::erase(list, token);
  // Others may still want the image: with two waiters, cancelling one leaves the download running,
  // and cancelling the second stops it.
  if (!list.empty()) return;
  if (it->second.task) session_.cancel(it->second.task);
  // With the entry gone, a disk read still running finds no matching serial on its return and goes
  // no further.
  downloads_.erase(it);
}

// Ends the view's load without calling its completion; the image the view shows now stays.
void RemoteImageLoader::cancelImageLoad(const platform::View& view) {
  auto it = bindings_.find(&view);
  if (it == bindings_.end()) return;
  RemoteImageToken token = it->second.token;
  bindings_.erase(it);
  cancel(token);
}

void RemoteImageLoader::bind(const std::shared_ptr<platform::View>& view, const std::string& url,
                             RemoteImageOptions options, RemoteImageCompletion completion, const Apply& apply) {
  if (!view) return;
  // Stops an older load from overwriting the new image. Bindings are keyed by address, so this
  // also clears an entry left by a destroyed view whose address this one reuses.
  cancelImageLoad(*view);
  if (auto cached = memoryCachedImage(url)) {
    load(url, {});  // marks it recently used
    apply(*view, fitted(cached, options.fitHeight));
    if (completion) completion(cached, std::nullopt);
    return;
  }
  // Without the option the placeholder is applied even when null, which replaces what the view
  // showed.
  if (!options.placeholderOnlyAfterFailure) apply(*view, options.placeholder);
  const platform::View* key = view.get();
  std::weak_ptr<platform::View> weakView = view;
  // The memory cache missed just above, so load() cannot complete before it returns, and the
  // binding below is in place when the completion erases it.
  RemoteImageToken token = load(url, [this, key, weakView, placeholder = options.placeholder, apply,
                                      fit = options.fitHeight, completion = std::move(completion)](
                                         platform::ImagePtr image, std::optional<platform::Error> error) {
    // Only the binding's own load reaches here: a superseded one was cancelled.
    bindings_.erase(key);
    if (auto target = weakView.lock()) {
      if (image)
        apply(*target, fitted(image, fit));
      else if (placeholder)
        apply(*target, placeholder);
    }
    if (completion) completion(std::move(image), std::move(error));
  });
  bindings_[key] = Binding{weakView, token};
}

void RemoteImageLoader::setImage(const std::shared_ptr<platform::ImageView>& view, const std::string& url,
                                 RemoteImageOptions options, RemoteImageCompletion completion) {
  bind(view, url, std::move(options), std::move(completion), [](platform::View& target, platform::ImagePtr image) {
    static_cast<platform::ImageView&>(target).setImage(std::move(image));
  });
}

void RemoteImageLoader::setImage(const std::shared_ptr<platform::Button>& button, const std::string& url,
                                 RemoteImageOptions options, RemoteImageCompletion completion, unsigned state) {
  // Bindings are per button, not per state: a load for another state of the same button cancels
  // one still running.
  bind(button, url, std::move(options), std::move(completion), [state](platform::View& target, platform::ImagePtr image) {
    static_cast<platform::Button&>(target).setImage(std::move(image), state);
  });
}

}  // namespace sdk

#pragma once
// The adapters of the outside services that this program carries (AppsFlyer, Firebase
// Analytics, Facebook, VK ID, AppLovin rewarded ads with the Meta Audience Network
// settings), written against the service clients of platform/services, and the
// partner platform's stand-in adapter. The app registers them so the bridges find them by
// name; an environment that registers none exercises the absent path.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"

namespace platform {
class Environment;
class Image;
}  // namespace platform

namespace sdk {

class ClassRegistry;

// Registers every adapter above in the environment's class registry and subscribes the
// Facebook adapter to the app's did-become-active notification. The calls the service
// clients record go through the SDK's credential list from now on.
void registerServiceAdapters(platform::Environment& env);
// The partner platform's recording stand-in alone ("PartnerPlatformAdapter").
void registerPartnerPlatformStandIn(platform::Environment& env);

namespace FacebookAdapter {
// Downloads an image for sharing; the completion runs once, on the main queue, with the
// image or the error ("ImageDownloadErrorDomain": -1 "Invalid URL", the HTTP status with
// "HTTP %ld", -2 "Failed to decode image data" for bytes that are no image or exceed
// the size cap; a transport error as it came).
void downloadImage(platform::Environment& env, const std::string& url,
                   std::function<void(std::shared_ptr<const platform::Image> image,
                                      const std::optional<platform::Error>& error)> completion);
}  // namespace FacebookAdapter

}  // namespace sdk

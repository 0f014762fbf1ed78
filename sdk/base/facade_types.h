#pragma once
// Value types of the game-facing surface (SdkFacade) that the layers below the core
// also speak: the scene's launch options and the completions of the bind operations.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/json.h"

namespace sdk {

// The launch-options member holding the URL the app was launched with (a text).
inline constexpr const char* kLaunchOptionsUrlKey = "UIApplicationLaunchOptionsURLKey";

// The scene's connection options at launch: the URLs it was asked to open.
struct SceneConnectionOptions {
  std::vector<std::string> urlContexts;  // absolute URL texts, first one wins
};

namespace SdkFacade {

// (result dictionary or null, message or null).
using BindCompletion =
    std::function<void(std::optional<platform::Json> result, std::optional<std::string> message)>;
// (result text, "" when none; message or null).
using TextListCompletion = std::function<void(std::string result, std::optional<std::string> message)>;

}  // namespace SdkFacade
}  // namespace sdk

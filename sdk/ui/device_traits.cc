#include "sdk/ui/device_traits.h"

#include <memory>
#include <optional>

#include "platform/foundation/environment.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

// The idiom as first read in one environment.
struct DeviceIdiomCache {
  static std::unique_ptr<DeviceIdiomCache> create(platform::Environment& env) {
    auto cache = std::make_unique<DeviceIdiomCache>();
    cache->pad = env.shared<platform::Application>().device().idiom == platform::UserInterfaceIdiom::pad;
    return cache;
  }
  bool pad = false;
};

}  // namespace

bool isPad(platform::Environment& env) { return env.shared<DeviceIdiomCache>().pad; }

bool isPad() {
  platform::Environment* env = platform::Environment::current();
  return env && isPad(*env);
}

bool hasScreenInsets() {
  platform::Environment* env = platform::Environment::current();
  if (!env || isPad(*env)) return false;
  auto& app = env->shared<platform::Application>();
  platform::EdgeInsets insets = app.device().safeAreaInsets;
  if (auto key = env->shared<WindowManager>().currentKeyWindow()) insets = key->safeAreaInsets();
  return insets.left > 0 || insets.right > 0 || insets.top > 20;
}

platform::ImagePtr solidImage(const platform::Color& color) {
  platform::Application* app = platform::Application::current();
  double scale = app ? app->screenScale() : 1;
  return platform::Image::filled(color, {1, 1}, scale);
}

}  // namespace sdk

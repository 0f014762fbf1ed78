#include "sdk/ui/device_traits.h"

#include <memory>
#include <optional>

#include "platform/foundation/environment.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

// The idiom, read once for the device the environment's application runs on. A device
// keeps its idiom, so in the product it is read once; a test that switches the device
// profile gets the new device's idiom.
struct DeviceIdiomCache {
  static std::unique_ptr<DeviceIdiomCache> create(platform::Environment&) { return std::make_unique<DeviceIdiomCache>(); }
  bool isPad(const platform::DeviceProfile& device) {
    if (!readFor || *readFor != device) {
      readFor = device;
      pad = device.idiom == platform::UserInterfaceIdiom::pad;
    }
    return pad;
  }
  std::optional<platform::DeviceProfile> readFor;
  bool pad = false;
};

}  // namespace

bool isPad(platform::Environment& env) {
  return env.shared<DeviceIdiomCache>().isPad(env.shared<platform::Application>().device());
}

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

/*
 * Presenting queues a block on the main loop, waits for the application to be active, then wraps
 * the controller in a window, raises it and records it in stack_ or detached_. Dismissing queues a
 * block that passes key status on, empties the window, drops it from stack_ and spins the run loop
 * briefly. The search for the game's window skips whatever is in the two lists, so a window has to
 * stay listed until its tear-down is over. The order of stack_ decides which window dismissTop
 * closes and which one is offered key status next.
 */
#include "sdk/ui/window_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/scene.h"
#include "platform/uikit/view_controller.h"
#include "sdk/base/current_environment.h"
#include "sdk/log/logger.h"
#include "sdk/ui/full_screen_host_controller.h"
#include "sdk/ui/ui_strings.h"

namespace sdk {

namespace {

// The scenes that are in the foreground and active, in connection order.
std::vector<std::shared_ptr<platform::Scene>> activeScenes(const platform::Application& app) {
  std::vector<std::shared_ptr<platform::Scene>> out;
  for (const auto& scene : app.connectedScenes())
    if (scene->activationState() == platform::SceneActivationState::foregroundActive) out.push_back(scene);
  return out;
}

// The temporary scene list is gone on return, so the raw pointer is good only while another owner
// still holds the scene. Use it at once and don't store it.
platform::WindowScene* firstActiveWindowScene(const platform::Application& app) {
  for (const auto& scene : activeScenes(app))
    if (auto* ws = scene->asWindowScene()) return ws;
  return nullptr;
}

// The key window moves to the scene's key window from version 15 of the system on.
bool sceneKnowsKeyWindow(const platform::Application& app) { return app.device().systemVersionAtLeast(15); }

}  // namespace

std::unique_ptr<WindowManager> WindowManager::create(platform::Environment& env) {
  return std::make_unique<WindowManager>(env);
}

WindowManager& WindowManager::shared() { return sharedOfCurrentEnvironment<WindowManager>("WindowManager"); }

WindowManager::WindowManager(platform::Environment& env) : env_(env) {}

WindowManager::~WindowManager() = default;

platform::Application& WindowManager::application() const { return env_.shared<platform::Application>(); }

// Compares addresses in both lists; null is never owned. A window from makeWindow counts as owned
// only after it has been pushed onto a list.
bool WindowManager::ownsWindow(const platform::Window* window) const {
  auto same = [window](const std::shared_ptr<platform::Window>& w) { return w.get() == window; };
  return window && (std::any_of(stack_.begin(), stack_.end(), same) || std::any_of(detached_.begin(), detached_.end(), same));
}

// ---- presenting ---------------------------------------------------------------------

void WindowManager::whenActive(std::function<void()> show, std::string_view itemName) {
  if (application().applicationState() == platform::ApplicationState::active) {
    show();
    return;
  }
  SDK_LOG(kLogLevelInfo, this, presentationDeferredLogFormat, itemName);
  // The observer removes itself when it fires, so each deferred presentation runs once.
  auto token = std::make_shared<platform::ObserverToken>();
  // The closure needs a token that exists only once addObserver returns, so both sides share a
  // heap slot that the assignment fills in.
  platform::NotificationCenter& center = env_.notificationCenter();
  *token = center.addObserver(platform::Application::didBecomeActiveNotification, nullptr,
                              [&center, token, alive = anchor_.alive(), show = std::move(show)](const platform::Notification&) {
                                center.removeObserver(*token);
                                // The show callback uses a raw pointer to the manager, so it is
                                // skipped when the manager's anchor has expired while the
                                // application was inactive.
                                if (!alive.expired()) show();
                              });
}

void WindowManager::present(std::shared_ptr<platform::ViewController> controller) {
  if (!controller) return;
  // The captured shared pointer keeps the controller alive through the queue hop and any wait for
  // activation, even if the caller lets go of it.
  env_.mainLoop().async(anchor_.bind([this, controller] {
    whenActive([this, controller] { showInWindow(controller); }, controller->className());
  }));
}

void WindowManager::presentView(std::shared_ptr<platform::View> view) {
  if (!view) return;
  env_.mainLoop().async(anchor_.bind([this, view] {
    whenActive([this, view] { showInWindow(view); }, view->className());
  }));
}

void WindowManager::presentDetached(std::shared_ptr<platform::ViewController> controller) {
  if (!controller) return;
  env_.mainLoop().async(anchor_.bind([this, controller] {
    whenActive(
        [this, controller] {
          auto window = makeWindow(controller);
          raiseWindow(*window);
          // Being outside stack_, this window is never picked by topStackedWindow or the dismiss
          // operations, yet ownsWindow still keeps it from being mistaken for the game's.
          detached_.push_back(std::move(window));
        },
        controller->className());
  }));
}

std::shared_ptr<platform::Window> WindowManager::showInWindow(std::shared_ptr<platform::ViewController> controller) {
  if (!controller) return nullptr;
  auto window = makeWindow(std::move(controller));
  raiseWindow(*window);
  stack_.push_back(window);
  return window;
}

std::shared_ptr<platform::Window> WindowManager::showInWindow(std::shared_ptr<platform::View> view) {
  if (!view) return nullptr;
  auto host = std::make_shared<FullScreenHostController>();
  host->setView(std::move(view));
  // The window's root is the new host, not the view. To close it with dismissController, a caller
  // has to pass the host, which the returned window gives as its root controller.
  return showInWindow(std::static_pointer_cast<platform::ViewController>(host));
}

std::shared_ptr<platform::Window> WindowManager::makeWindow(std::shared_ptr<platform::ViewController> root) {
  platform::Application& app = application();
  std::shared_ptr<platform::Window> window;
  if (platform::WindowScene* scene = firstActiveWindowScene(app)) {
    // The window takes a shared pointer, so the raw scene pointer is turned back into one that
    // shares ownership with the scene's existing holders.
    window = std::make_shared<platform::Window>(
        std::static_pointer_cast<platform::WindowScene>(scene->shared_from_this()));
  } else {
    window = std::make_shared<platform::Window>(app.screenBounds());
  }
  window->setBackgroundColor(platform::colors::clear);
  window->setRootViewController(std::move(root));
  return window;
}

void WindowManager::raiseWindow(platform::Window& window) {
  // The level is set first, so the window is already at its final height when it appears.
  window.setWindowLevel(kWindowLevel);
  window.makeKeyAndVisible();
}

void WindowManager::tearDownWindow(platform::Window& window) {
  // Key status moves before the window is hidden, and only if this window holds it; closing a
  // lower window leaves the current key window alone. With stack A, B and B key, closing B makes A
  // key, and closing A then goes to the game's window.
  if (window.isKeyWindow()) {
    if (auto next = topStackedWindow(&window)) {
      next->makeKeyWindow();
      if (!next->isKeyWindow()) next->becomeKeyWindow();
    } else {
      restoreGameKeyWindow();
    }
  }
  window.setHidden(true);
  // Iterates over a copy, because removing a view from its parent changes the window's own list.
  auto subviews = window.subviews();
  for (auto& view : subviews) view->removeFromSuperview();
  // Without a root controller the window no longer qualifies in topStackedWindow, even while it is
  // still on the stack.
  window.setRootViewController(nullptr);
}

// ---- dismissing ---------------------------------------------------------------------

void WindowManager::settle(double seconds) {
  platform::Transaction::flush();
  // Other queued main-loop work may run inside this spin and change stack_, so callers must not
  // keep iterators into it across this call.
  env_.mainLoop().runFor(seconds);
}

void WindowManager::dismissTop() {
  env_.mainLoop().async(anchor_.bind([this] {
    if (stack_.empty()) return;
    // Torn down while still on the stack, so gameWindow() does not take it for the game's.
    auto window = stack_.back();
    tearDownWindow(*window);
    // Looks the window up again instead of popping the back, so the right entry goes even if the
    // tear-down changed the stack, and an entry already gone does no harm.
    if (auto it = std::find(stack_.begin(), stack_.end(), window); it != stack_.end()) stack_.erase(it);
    // Drops the local reference before the spin; otherwise this block would keep the window alive
    // through it.
    window.reset();
    settle(kDismissSpin);
  }));
}

void WindowManager::dismissController(std::shared_ptr<platform::ViewController> controller) {
  // A null controller would match any stacked window that has no root.
  if (!controller) return;
  env_.mainLoop().async(anchor_.bind([this, controller] {
    // Walk from the top; after each close start again from the (new) top, since the
    // spin may have changed the stack.
    for (;;) {
      auto it = std::find_if(stack_.rbegin(), stack_.rend(),
                             [&](const auto& w) { return w->rootViewController() == controller; });
      if (it == stack_.rend()) return;
      auto window = *it;
      tearDownWindow(*window);
      // A reverse iterator's base is one element further on. With stack A, B, C and a match on B,
      // it.base() points at C and std::next(it).base() at B, the one to erase.
      stack_.erase(std::next(it).base());
      window.reset();
      settle(kDismissSpin);
    }
  }));
}

void WindowManager::dismissAll() {
  env_.mainLoop().async(anchor_.bind([this] {
    auto windows = stack_;
    // Goes from the top down, so with stack A, B, C and C key, key status passes to B, then A,
    // then the game's window.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) tearDownWindow(**it);
    stack_.clear();
    windows.clear();
    settle(kDismissSpin);
  }));
}

void WindowManager::dismissAllThen(std::function<void()> completion) {
  env_.mainLoop().async(anchor_.bind([this, completion = std::move(completion)]() mutable {
    if (stack_.empty()) {
      if (completion) completion();
      return;
    }
    auto windows = stack_;
    // Goes from the bottom up. With C key on top of A and B, those two close without touching key
    // status, and C then finds no visible window left and hands it straight to the game's.
    for (auto& window : windows) tearDownWindow(*window);
    stack_.clear();
    windows.clear();
    settle(kDismissAllSpin);
    // The delay starts after the spin, so the completion comes about 0.1 + 1.0 = 1.1 seconds after
    // the last tear-down.
    if (completion) env_.mainLoop().after(kCompletionDelay, std::move(completion));
  }));
}

// ---- finding windows ----------------------------------------------------------------

std::shared_ptr<platform::Window> WindowManager::gameWindow() const {
  platform::Application& app = application();
  for (const auto& scene : activeScenes(app)) {
    platform::WindowScene* ws = scene->asWindowScene();
    if (!ws) continue;
    // While an SDK window is key, the scene's key window is that window, not the game's.
    if (sceneKnowsKeyWindow(app))
      if (auto key = ws->keyWindow(); key && !ownsWindow(key.get())) return key;
    // Reached when the scene's key window is missing, owned or not consulted. With windows G, A
    // and A an owned key window, this returns G. The first unowned window is taken whether or not
    // it is visible.
    for (auto& w : ws->windows())
      if (!ownsWindow(w.get())) return w;
  }
  for (auto& w : app.windows())
    if (!ownsWindow(w.get())) return w;
  return nullptr;
}

void WindowManager::restoreGameKeyWindow() {
  auto game = gameWindow();
  if (!game) return;
  game->makeKeyWindow();
  if (!game->isKeyWindow()) game->becomeKeyWindow();
}

std::shared_ptr<platform::Window> WindowManager::topStackedWindow(const platform::Window* excluding) const {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    const auto& w = *it;
    // With stack A, B, C, B hidden and C excluded, the result is A.
    if (w.get() != excluding && !w->isHidden() && w->rootViewController()) return w;
  }
  return nullptr;
}

std::shared_ptr<platform::Window> WindowManager::currentKeyWindow() const {
  platform::Application& app = application();
  // Unlike gameWindow, this does not filter out the manager's own windows, so the result may be
  // one of them. A scene without a key window falls through to the application's list.
  if (platform::WindowScene* scene = firstActiveWindowScene(app)) {
    if (sceneKnowsKeyWindow(app)) {
      if (auto key = scene->keyWindow()) return key;
    } else {
      for (auto& w : scene->windows())
        if (w->isKeyWindow()) return w;
    }
  }
  for (auto& w : app.windows())
    if (w->isKeyWindow()) return w;
  return nullptr;
}

// Ignores key status, visibility and ownership; list order alone decides.
std::shared_ptr<platform::Window> WindowManager::firstWindow() const {
  platform::Application& app = application();
  if (platform::WindowScene* scene = firstActiveWindowScene(app)) {
    auto windows = scene->windows();
    if (!windows.empty()) return windows.front();
  }
  auto windows = app.windows();
  return windows.empty() ? nullptr : windows.front();
}

}  // namespace sdk

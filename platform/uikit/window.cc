/*
 * Takes a window through registration, showing, key status and focus, and keeps the application's
 * records in step. Key status is not stored in the window: it lives in a slot the application
 * keeps, which takeKey() and handOffKey() write before they post the change. Registration has to
 * wait until a shared_ptr owns the window, so showing it, making it key or giving it a scene each
 * try it again.
 */
#include "platform/uikit/window.h"

#include <algorithm>

#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/application.h"
#include "platform/uikit/scene.h"
#include "platform/uikit/view_controller.h"

namespace platform {

namespace {
Rect screenFrame() {
  Application* app = Application::current();
  return app ? app->screenBounds() : Rect{};
}

void postKeyChange(const char* name, Window* window) {
  if (Application* app = Application::current())
    app->environment().notificationCenter().post(name, window);
}
}  // namespace

Window::Window() : Window(screenFrame()) {}

Window::Window(const Rect& frame) : View(frame) { hidden_ = true; }

Window::Window(std::shared_ptr<WindowScene> scene) : Window() { scene_ = scene; }

Window::~Window() = default;

void Window::registerWithApplication() {
  // In a constructor, or without a shared_ptr owner, weak_from_this() is expired; registered_ then
  // stays false and a later call tries again.
  if (registered_ || weak_from_this().expired()) return;
  Application* app = Application::current();
  if (!app) return;
  app->registerWindow(*this);
  registered_ = true;
  order_ = app->nextWindowOrder();
}

void Window::setWindowLevel(double level) { level_ = level; }

void Window::setWindowScene(std::shared_ptr<WindowScene> scene) {
  if (scene == scene_.lock()) return;
  // Must come before scene_ changes, because slotFor() has to find the slot of the old scene. The
  // window does not take key status in the new one.
  if (isKeyWindow()) handOffKey();
  scene_ = scene;
  registerWithApplication();
}

bool Window::isKeyWindow() const {
  Application* app = Application::current();
  if (!app) return false;
  return app->slotFor(*this).key.lock().get() == this;
}

void Window::takeKey() {
  registerWithApplication();
  Application* app = Application::current();
  if (!app || weak_from_this().expired()) return;
  KeyWindowSlot& slot = app->slotFor(*this);
  auto old = slot.key.lock();
  if (old.get() == this) return;
  // The slot changes before the posts, so an observer asking isKeyWindow() gets the new answer;
  // old keeps the resigning window alive meanwhile.
  slot.key = std::static_pointer_cast<Window>(shared_from_this());
  if (old) postKeyChange(Application::windowDidResignKeyNotification, old.get());
  postKeyChange(Application::windowDidBecomeKeyNotification, this);
}

void Window::handOffKey() {
  Application* app = Application::current();
  if (!app) return;
  KeyWindowSlot& slot = app->slotFor(*this);
  if (slot.key.lock().get() != this) return;
  std::shared_ptr<Window> next;
  for (auto& w : app->windows()) {
    if (w.get() == this || w->isHidden() || !w->canBecomeKeyWindow()) continue;
    // Windows compete only within one slot. With no match next stays null, the slot is emptied and
    // only the resignation is posted.
    if (&app->slotFor(*w) != &slot) continue;
    next = w;  // windows() runs bottom to top: the last match is the topmost
  }
  slot.key = next;
  postKeyChange(Application::windowDidResignKeyNotification, this);
  if (next) postKeyChange(Application::windowDidBecomeKeyNotification, next.get());
}

void Window::makeKeyWindow() {
  if (!canBecomeKeyWindow()) return;
  takeKey();
}

void Window::becomeKeyWindow() { takeKey(); }

void Window::resignKeyWindow() {
  if (isKeyWindow()) handOffKey();
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::setHidden(bool hidden) {
  if (hidden == isHidden()) return;
  if (!hidden) {
    registerWithApplication();
    // A new number on each showing: if a has order 5 and b has 6, hiding and showing a puts it
    // above b.
    if (Application* app = Application::current(); app && registered_) order_ = app->nextWindowOrder();
    View::setHidden(false);
    rootAppearance(true);
    setNeedsLayout();
    return;
  }
  bool wasKey = isKeyWindow();
  View::setHidden(true);
  if (wasKey) handOffKey();
  rootAppearance(false);
}

void Window::rootAppearance(bool appearing) {
  if (root_) root_->windowAppearance(appearing);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  if (root_) {
    auto old = root_;
    if (!isHidden()) old->windowAppearance(false);
    // Controllers presented over the old root may have their views directly in this window, so the
    // chain is walked too; viewIfLoaded() avoids loading a view just to remove it.
    for (auto p = old->presentedViewController(); p; p = p->presentedViewController())
      if (auto v = p->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
    if (auto v = old->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
    root_.reset();
  }
  root_ = std::move(controller);
  if (!root_) return;
  auto v = root_->view();
  v->setFrame(bounds());
  v->setAutoresizingMask(flexibleSize);
  insertSubview(v, 0);
  if (!isHidden()) root_->windowAppearance(true);
}

EdgeInsets Window::safeAreaInsets() const {
  Application* app = Application::current();
  if (!app) return {};
  Rect screen = app->screenBounds();
  EdgeInsets di = app->device().safeAreaInsets;
  Rect f = frame();
  EdgeInsets out;
  out.top = std::clamp(di.top - (f.minY() - screen.minY()), 0.0, f.height());
  out.left = std::clamp(di.left - (f.minX() - screen.minX()), 0.0, f.width());
  // On an 844 high screen with a bottom inset of 34, a window from y 800 to 844 gets 844 - (844 -
  // 34) = 34; one ending at 760 gets -50, clamped to 0.
  out.bottom = std::clamp(f.maxY() - (screen.maxY() - di.bottom), 0.0, f.height());
  out.right = std::clamp(f.maxX() - (screen.maxX() - di.right), 0.0, f.width());
  return out;
}

void Window::boundsSizeDidChange(Size) {}

bool Window::setFirstResponder(View* view) {
  auto old = firstResponder_.lock();
  if (old.get() == view) return true;
  // A refusal counts only when focus moves to another view; clearing focus with null overrides it.
  if (old && view && !old->canResignFirstResponder()) return false;
  if (view) {
    firstResponder_ = view->weak_from_this();
  } else {
    firstResponder_.reset();
  }
  bool hadKeyboard = old && old->usesKeyboard();
  bool needsKeyboard = view && view->usesKeyboard();
  if (old) old->didResignFirstResponder();
  if (view) view->didBecomeFirstResponder();
  if (Application* app = Application::current()) app->keyboardFocusChanged(hadKeyboard, needsKeyboard);
  return true;
}

}  // namespace platform

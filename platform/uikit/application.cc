/*
 * Runs the application of one environment: it steps through the state transitions, tracks scenes
 * and windows, opens URLs, ends the process, schedules layout, and broadcasts keyboard changes. A
 * touch enters through touchDown, which finds a window and a view and gathers the gesture
 * recognizers into a TouchState; later calls look that state up by identifier and hand it to
 * deliver. Scenes are owned here and point back to the application, while windows are held weakly.
 * Layout requests are merged into one pass on the main loop, but hit testing lays out at once so
 * that it works on current frames. Broadcasts go out in the middle of changes, so the order of
 * posting and assigning decides what observers read.
 */
#include "platform/uikit/application.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/scene.h"
#include "platform/uikit/window.h"

extern char** environ;

namespace platform {

// ---------------------------------------------------------------- keyboard payload

std::optional<KeyboardInfo> KeyboardInfo::from(const Notification& n) {
  const Json& info = n.userInfo;
  if (!info.is_object()) return std::nullopt;
  auto duration = info.find(Application::keyboardAnimationDurationKey);
  auto end = info.find(Application::keyboardFrameEndKey);
  // The duration and the end frame are required, and a payload without them is rejected as a
  // whole.
  if (duration == info.end() || !duration->is_number() || end == info.end()) return std::nullopt;
  auto endFrame = rectFromJson(*end);
  if (!endFrame) return std::nullopt;
  KeyboardInfo out;
  out.animationDuration = duration->get<double>();
  out.frameEnd = *endFrame;
  // The begin frame is optional: a missing or unreadable one becomes an empty rectangle and the
  // rest is still returned.
  if (auto begin = info.find(Application::keyboardFrameBeginKey); begin != info.end())
    out.frameBegin = rectFromJson(*begin).value_or(Rect{});
  return out;
}

// Writes the same three keys that from() reads, so a payload survives the round trip. A key
// changed here must change there too.
Json KeyboardInfo::toUserInfo() const {
  return Json{{Application::keyboardAnimationDurationKey, animationDuration},
              {Application::keyboardFrameBeginKey, toJson(frameBegin)},
              {Application::keyboardFrameEndKey, toJson(frameEnd)}};
}

// ---------------------------------------------------------------- life

std::unique_ptr<Application> Application::create(Environment& env) { return std::make_unique<Application>(env); }

// The default scene is connected last, when state_ already reads active, so it starts out in the
// foreground.
Application::Application(Environment& env)
    : env_(env), device_(DeviceProfile::notchedPhonePortrait()), alive_(std::make_shared<bool>(true)) {
  const char* open = std::getenv("GS_OPEN_URLS_WITH_SYSTEM");
  // Only the exact value "1" turns this on; "true" or "yes" leaves it off.
  opensUrlsWithSystem_ = open && std::string(open) == "1";
  terminationHandler_ = [](int status) {
    std::fprintf(stderr, "Application::terminate(%d): no termination handler ends the process\n", status);
  };
  connectWindowScene("default");
}

Application::~Application() {
  // Scenes are shared and can outlive the application, so their raw back pointers are cleared
  // here.
  for (auto& s : scenes_) s->application_ = nullptr;
}

Application* Application::current() {
  Environment* env = Environment::current();
  return env ? &env->shared<Application>() : nullptr;
}

AnimationEngine& Application::animations() const { return env_.shared<AnimationEngine>(); }

// ---------------------------------------------------------------- state

void Application::postState(const char* name) { env_.notificationCenter().post(name, this); }

namespace {
SceneActivationState sceneStateFor(ApplicationState s) {
  switch (s) {
    case ApplicationState::active: return SceneActivationState::foregroundActive;
    case ApplicationState::inactive: return SceneActivationState::foregroundInactive;
    case ApplicationState::background: return SceneActivationState::background;
  }
  // Reached only by a value outside the enumeration, since each named state returns above.
  return SceneActivationState::unattached;
}
}  // namespace

// Copies the application's state to its scenes. A scene that has stopped following keeps the state
// it was given.
void Application::updateSceneStates() {
  for (auto& s : scenes_)
    if (s->followsApplicationState()) s->state_ = sceneStateFor(state_);
}

void Application::setApplicationState(ApplicationState target) {
  // Takes one step per turn until the target is reached. From active to background is two turns,
  // by way of inactive, so observers get both broadcasts.
  while (state_ != target) {
    switch (state_) {
      case ApplicationState::active:
        // Posted before the assignment: observers still read active here.
        postState(willResignActiveNotification);
        state_ = ApplicationState::inactive;
        updateSceneStates();
        break;
      case ApplicationState::inactive:
        // The target cannot be inactive here, because the loop would have ended, so the other
        // branch means background.
        if (target == ApplicationState::active) {
          state_ = ApplicationState::active;
          updateSceneStates();
          // Posted after the assignment and the scene update, so observers find the application
          // and its scenes already active.
          postState(didBecomeActiveNotification);
        } else {
          state_ = ApplicationState::background;
          updateSceneStates();
          postState(didEnterBackgroundNotification);
        }
        break;
      case ApplicationState::background:
        // Observers still read background here. Arriving at inactive posts nothing of its own.
        postState(willEnterForegroundNotification);
        state_ = ApplicationState::inactive;
        updateSceneStates();
        break;
    }
  }
}

void Application::setDeviceProfile(DeviceProfile profile) {
  DeviceProfile old = std::move(device_);
  device_ = std::move(profile);
  Rect oldScreen = old.screenBounds();
  for (auto& w : windows()) {
    // Only a window whose frame equals the old screen exactly is resized. One that covered 390 x
    // 844 becomes 844 x 390 in landscape, while a smaller panel keeps its frame.
    if (w->frame() == oldScreen) w->setFrame(device_.screenBounds());
    // Safe-area insets may have changed: everything lays out again.
    std::vector<View*> stack{w.get()};
    // Walks the whole view tree with an explicit stack instead of recursion, marking each view and
    // not just the root.
    while (!stack.empty()) {
      View* v = stack.back();
      stack.pop_back();
      v->setNeedsLayout();
      for (auto& sub : v->subviews()) stack.push_back(sub.get());
    }
  }
  // Posted last, when the windows have their new frames. The payload carries the old orientation
  // and device_ already holds the new one, so an observer can compare them.
  if (old.orientation != device_.orientation)
    env_.notificationCenter().post(didChangeStatusBarOrientationNotification, this,
                                   Json{{statusBarOrientationKey, static_cast<int>(old.orientation)}});
}

// ---------------------------------------------------------------- scenes and windows

std::shared_ptr<WindowScene> Application::connectWindowScene(std::string identifier) {
  auto scene = std::make_shared<WindowScene>(std::move(identifier));
  connectScene(scene);
  return scene;
}

void Application::connectScene(std::shared_ptr<Scene> scene) {
  // Null and already connected scenes are ignored, so a scene is listed at most once.
  if (!scene || std::find(scenes_.begin(), scenes_.end(), scene) != scenes_.end()) return;
  scene->application_ = this;
  // The scene takes on the current state before it joins the list, so it need not wait for the
  // next transition.
  if (scene->followsApplicationState()) scene->state_ = sceneStateFor(state_);
  scenes_.push_back(std::move(scene));
}

// Detaches a scene, whether or not it follows the application's state. The fields are reset before
// the erase because the list may hold the last reference. An unknown scene changes nothing.
void Application::disconnectScene(const Scene* scene) {
  auto it = std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.get() == scene; });
  if (it == scenes_.end()) return;
  (*it)->application_ = nullptr;
  (*it)->state_ = SceneActivationState::unattached;
  scenes_.erase(it);
}

std::shared_ptr<WindowScene> Application::firstWindowScene() const {
  // The cast is valid because asWindowScene() has just confirmed the type, and the result shares
  // ownership with the list.
  for (auto& s : scenes_)
    if (s->asWindowScene()) return std::static_pointer_cast<WindowScene>(s);
  return nullptr;
}

// Keeps a weak reference, so the list does not extend a window's life. The window must already be
// owned by a shared_ptr, which rules out a call from its constructor.
void Application::registerWindow(Window& window) { windows_.push_back(std::static_pointer_cast<Window>(window.shared_from_this())); }

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> out;
  // The const_cast lets this const query drop entries of windows that have died, so the list is
  // pruned as it is read. The returned strong references keep the rest alive while the caller
  // loops.
  auto& list = const_cast<std::vector<std::weak_ptr<Window>>&>(windows_);
  for (auto it = list.begin(); it != list.end();) {
    if (auto w = it->lock()) {
      out.push_back(std::move(w));
      ++it;
    } else {
      it = list.erase(it);
    }
  }
  // Sorts bottom to top. Windows with (level, order) of (0, 5), (1, 1) and (0, 2) come out as (0,
  // 2), (0, 5), (1, 1): the level outweighs the order.
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    return a->stackOrder() < b->stackOrder();
  });
  return out;
}

KeyWindowSlot& Application::slotFor(const Window& window) {
  if (auto scene = window.windowScene()) return scene->slot_;
  return sceneless_;
}

std::shared_ptr<Window> Application::keyWindow() const {
  for (auto& s : scenes_)
    if (s->activationState() == SceneActivationState::foregroundActive && s->asWindowScene())
      if (auto w = s->asWindowScene()->keyWindow()) return w;
  // Tries the scenes again without asking for the foreground. The active ones had no key window
  // above, so in effect this searches the others.
  for (auto& s : scenes_)
    if (s->asWindowScene())
      if (auto w = s->asWindowScene()->keyWindow()) return w;
  return sceneless_.key.lock();
}

// ---------------------------------------------------------------- URLs

namespace {
std::string schemeOf(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  for (char& c : scheme) {
    // The character functions are undefined for negative values, which a plain char can hold,
    // hence the cast.
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(u));
  }
  return scheme;
}

bool isWebOrMail(const std::string& scheme) { return scheme == "http" || scheme == "https" || scheme == "mailto"; }

bool hasControlOrSpace(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // Compared as unsigned, so bytes from 0x80 up, as in UTF-8 text, pass. As signed values they
    // would be negative and count as control characters.
    return u <= 0x20 || u == 0x7f;
  });
}

// Hands the URL to the desktop as one argument (no shell involved).
void openWithDesktop(const std::string& url) {
  pid_t pid = 0;
  std::string program = "xdg-open";
  // The array must end in a null pointer. posix_spawnp takes non-const strings, which is why the
  // program name is a local copy and the URL is cast.
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
  // The child has to be waited for or it stays behind as a zombie. A detached thread does this
  // without blocking the caller, and it copies pid because this function returns first.
  std::thread([pid]() {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
}
}  // namespace

bool Application::canOpenUrl(const std::string& url) const {
  if (hasControlOrSpace(url)) return false;
  std::string scheme = schemeOf(url);
  if (scheme.empty()) return false;
  // Something must follow the colon. "http:" has 5 characters and 5 > 4 + 1 is false, while
  // "http:x" has 6 and passes.
  if (isWebOrMail(scheme)) return url.size() > scheme.size() + 1;
  return std::find(openableSchemes_.begin(), openableSchemes_.end(), scheme) != openableSchemes_.end();
}

void Application::registerOpenableScheme(std::string scheme) {
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (std::find(openableSchemes_.begin(), openableSchemes_.end(), scheme) == openableSchemes_.end())
    openableSchemes_.push_back(std::move(scheme));
}

void Application::openUrl(const std::string& url, std::function<void(bool)> completion) {
  // Makes room before adding, so the list stays within kOpenedUrlsKept. Recording comes before the
  // check, so refused URLs are listed too.
  if (openedUrls_.size() >= kOpenedUrlsKept) openedUrls_.erase(openedUrls_.begin());
  openedUrls_.push_back(url);
  bool ok = canOpenUrl(url);
  // A registered scheme counts as openable but is not handed to the desktop; that is for web and
  // mail URLs.
  if (ok && opensUrlsWithSystem_ && isWebOrMail(schemeOf(url))) openWithDesktop(url);
  // The completion runs from the main loop, not inside this call. It reports the answer of
  // canOpenUrl, not whether the desktop opened anything.
  if (completion) env_.mainLoop().async([completion = std::move(completion), ok]() { completion(ok); });
}

// ---------------------------------------------------------------- termination

void Application::terminate(int status) {
  // The status is stored before the broadcast so that observers can read it, and the handler comes
  // last because it may not return.
  terminationStatus_ = status;
  postState(willTerminateNotification);
  if (terminationHandler_) terminationHandler_(status);
}

void Application::setTerminationHandler(std::function<void(int)> handler) {
  terminationHandler_ = std::move(handler);
}

void Application::exitProcess(int status) {
  if (Application* app = current()) {
    app->terminate(status);
    return;
  }
  std::fprintf(stderr, "Application::exitProcess(%d): no application to end\n", status);
}

// ---------------------------------------------------------------- layout

void Application::scheduleLayoutPass() {
  // Any number of requests before the pass runs share one queued task.
  if (layoutScheduled_) return;
  layoutScheduled_ = true;
  // The task may outlive the application. alive_ is destroyed with it, so an expired pointer tells
  // the task not to touch this.
  std::weak_ptr<bool> alive = alive_;
  env_.mainLoop().async([this, alive]() {
    if (alive.expired()) return;
    // Cleared before the pass, so a view that asks for layout during it gets another pass queued.
    layoutScheduled_ = false;
    layoutPass();
  });
}

void Application::layoutPass() {
  for (auto& w : windows()) w->layoutIfNeeded();
}

void Transaction::flush() {
  // Lays out immediately. It leaves layoutScheduled_ alone, so a pass that is already queued still
  // runs later.
  if (Application* app = Application::current()) app->layoutPass();
}

// ---------------------------------------------------------------- keyboard

void Application::keyboardFocusChanged(bool hadKeyboard, bool needsKeyboard) {
  Rect shown = device_.keyboardFrame();
  // The same rectangle moved to just below the screen: on a screen 844 high, a keyboard 336 high
  // moves from y 508 to y 844.
  Rect offscreen{shown.origin.x, device_.screenSize.height, shown.size.width, shown.size.height};
  auto& center = env_.notificationCenter();
  if (needsKeyboard) {
    // When focus moves between two inputs the keyboard is already up, so both frames are equal,
    // yet the broadcasts still go out.
    KeyboardInfo info{keyboardAnimationDuration, keyboardVisible_ ? shown : offscreen, shown};
    center.post(keyboardWillShowNotification, nullptr, info.toUserInfo());
    // Changed between the two posts: on a first showing, observers of will-show read false and
    // those of did-show read true. Hiding mirrors this.
    keyboardVisible_ = true;
    center.post(keyboardDidShowNotification, nullptr, info.toUserInfo());
  } else if (hadKeyboard && keyboardVisible_) {
    KeyboardInfo info{keyboardAnimationDuration, shown, offscreen};
    center.post(keyboardWillHideNotification, nullptr, info.toUserInfo());
    keyboardVisible_ = false;
    center.post(keyboardDidHideNotification, nullptr, info.toUserInfo());
  }
}

// ---------------------------------------------------------------- touches

struct Application::TouchState {
  std::shared_ptr<Touch> touch;
  std::shared_ptr<Window> window;
  std::shared_ptr<View> view;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
  // Once set, later events go to this recognizer alone among the recognizers.
  std::shared_ptr<GestureRecognizer> winner;
  // Ensures the view is told of the cancellation once and hears nothing more of this touch.
  bool viewCancelled = false;
  Point downScreen;
  // Stays true once set, even if the finger returns to where it started.
  bool movedFar = false;
};

std::shared_ptr<Window> Application::windowAt(Point screenPoint) {
  layoutPass();
  auto list = windows();
  // Runs backwards because windows() lists the topmost window last.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    auto& w = *it;
    if (w->isHidden()) continue;
    if (w->hitTest(w->convertFromScreen(screenPoint), nullptr)) return w;
  }
  return nullptr;
}

std::shared_ptr<View> Application::hitTest(Point screenPoint) {
  auto w = windowAt(screenPoint);
  return w ? w->hitTest(w->convertFromScreen(screenPoint), nullptr) : nullptr;
}

namespace {
// ended is included so that a recognizer which goes there directly, without began, still wins the
// touch.
bool isActive(GestureState s) { return s == GestureState::began || s == GestureState::changed || s == GestureState::ended; }
bool isTerminal(GestureState s) {
  return s == GestureState::ended || s == GestureState::cancelled || s == GestureState::failed;
}
}  // namespace

// Offers the event to the recognizers first and then to the view, so a recognizer that wins now
// can still keep this event from the view.
void Application::deliver(TouchState& st, TouchPhase phase) {
  Event event{st.touch->timestamp, {st.touch}};
  TouchList touches{st.touch};
  for (auto& r : st.recognizers) {
    if (st.winner && st.winner != r) continue;
    GestureState s = r->state();
    // A finished recognizer gets no more events, except that one which has ended still hears of a
    // cancellation.
    if (s == GestureState::failed || s == GestureState::cancelled || (s == GestureState::ended && phase != TouchPhase::cancelled)) continue;
    // Checked on each delivery, since a handler can disable or detach a recognizer during the
    // touch.
    if (!r->isEnabled() || !r->view()) continue;
    switch (phase) {
      case TouchPhase::began: r->touchesBegan(touches, event); break;
      case TouchPhase::moved:
      case TouchPhase::stationary: r->touchesMoved(touches, event); break;
      case TouchPhase::ended: r->touchesEnded(touches, event); break;
      case TouchPhase::cancelled: r->touchesCancelled(touches, event); break;
    }
    if (!st.winner && isActive(r->state())) {
      st.winner = r;
      // The first recognizer to take the gesture wins; the others fail.
      for (auto& other : st.recognizers)
        if (other != r && other->state() == GestureState::possible) other->state_ = GestureState::failed;
      // The view gets touchesCancelled in place of the current phase. If a recognizer first
      // succeeds on lift, the view sees a cancellation and no touchesEnded.
      if (r->cancelsTouchesInView() && !st.viewCancelled && st.view) {
        st.viewCancelled = true;
        st.view->touchesCancelled(touches, event);
      }
    }
  }
  if (st.viewCancelled || !st.view) return;
  switch (phase) {
    case TouchPhase::began: st.view->touchesBegan(touches, event); break;
    case TouchPhase::moved:
    case TouchPhase::stationary: st.view->touchesMoved(touches, event); break;
    case TouchPhase::ended: st.view->touchesEnded(touches, event); break;
    case TouchPhase::cancelled: st.view->touchesCancelled(touches, event); break;
  }
}

std::uint64_t Application::touchDown(Point screenPoint) {
  auto window = windowAt(screenPoint);
  if (!window) return 0;
  Point p = window->convertFromScreen(screenPoint);
  auto hit = window->hitTest(p, nullptr);
  double now = env_.clock().now();

  auto st = std::make_unique<TouchState>();
  st->touch = std::make_shared<Touch>();
  Touch& t = *st->touch;
  // Incremented before use, so the first identifier is 1 and 0 stays free to mean that no window
  // took the touch.
  t.identifier = ++touchIds_;
  t.phase = TouchPhase::began;
  t.timestamp = now;
  t.locationInWindow = t.previousLocationInWindow = p;
  t.view = hit;
  t.window = window;
  double dx = screenPoint.x - lastTap_.location.x, dy = screenPoint.y - lastTap_.location.y;
  // Continues a run of taps when this press is soon enough after the last lift and at most 30
  // away. An offset of (18, 24) is exactly 30, so a count of 1 becomes 2.
  bool continues = lastTap_.count > 0 && now - lastTap_.time <= TapGestureRecognizer::maximumTapInterval &&
                   std::sqrt(dx * dx + dy * dy) <= 30;
  t.tapCount = continues ? lastTap_.count + 1 : 1;

  // Climbs from the hit view to the root, so recognizers on deeper views come first in the list
  // and get the first chance to win.
  for (View* v = hit.get(); v;) {
    for (auto& r : v->gestureRecognizers()) {
      if (!r->isEnabled()) continue;
      // Drops tap recognizers of ancestors only; the hit view's own taps and other kinds of
      // recognizer stay.
      if (v != hit.get() && hit->blocksAncestorTaps() && dynamic_cast<TapGestureRecognizer*>(r.get())) continue;
      st->recognizers.push_back(r);
      t.gestureRecognizers.push_back(r);
    }
    auto sup = v->superview();
    v = sup.get();
  }
  st->window = window;
  st->view = hit;
  st->downScreen = screenPoint;
  std::uint64_t id = t.identifier;
  // Taken before the pointer moves into the map. The object itself stays in place, so the
  // reference remains valid.
  TouchState& ref = *st;
  touches_[id] = std::move(st);
  deliver(ref, TouchPhase::began);
  return id;
}

void Application::touchMove(std::uint64_t id, Point screenPoint) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  TouchState& st = *it->second;
  Touch& t = *st.touch;
  t.previousLocationInWindow = t.locationInWindow;
  t.locationInWindow = st.window->convertFromScreen(screenPoint);
  // The touch records stationary when the point is unchanged. deliver is still given moved, which
  // it handles the same way.
  t.phase = t.locationInWindow == t.previousLocationInWindow ? TouchPhase::stationary : TouchPhase::moved;
  t.timestamp = env_.clock().now();
  // Measured from the press in screen coordinates, so slow drift adds up and a window that moves
  // meanwhile does not distort it.
  double dx = screenPoint.x - st.downScreen.x, dy = screenPoint.y - st.downScreen.y;
  if (std::sqrt(dx * dx + dy * dy) > TapGestureRecognizer::allowableMovement) st.movedFar = true;
  deliver(st, TouchPhase::moved);
}

void Application::touchUp(std::uint64_t id) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  // Taken out of the map before delivery, so a handler that calls back with this identifier finds
  // nothing. The local pointer keeps the state alive until the end.
  std::unique_ptr<TouchState> st = std::move(it->second);
  touches_.erase(it);
  Touch& t = *st->touch;
  t.phase = TouchPhase::ended;
  t.previousLocationInWindow = t.locationInWindow;
  t.timestamp = env_.clock().now();
  deliver(*st, TouchPhase::ended);
  // Finished recognizers are made ready for the next touch; those in another state are left as
  // they are.
  for (auto& r : st->recognizers)
    if (isTerminal(r->state())) r->reset();
  // A drag breaks a run of taps. Otherwise the point is kept in screen coordinates, because
  // touchDown compares it with a screen point.
  if (st->movedFar) {
    lastTap_ = {};
  } else {
    lastTap_ = {st->window->convertToScreen(t.locationInWindow), t.timestamp, t.tapCount};
  }
}

void Application::touchCancel(std::uint64_t id) {
  auto it = touches_.find(id);
  if (it == touches_.end()) return;
  std::unique_ptr<TouchState> st = std::move(it->second);
  touches_.erase(it);
  st->touch->phase = TouchPhase::cancelled;
  st->touch->timestamp = env_.clock().now();
  deliver(*st, TouchPhase::cancelled);
  // Resets each recognizer whatever its state, unlike touchUp, and the run of taps starts over.
  for (auto& r : st->recognizers) r->reset();
  lastTap_ = {};
}

}  // namespace platform

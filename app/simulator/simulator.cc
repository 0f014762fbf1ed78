#include "app/simulator/simulator.h"

#include <SDL.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>
#include <unistd.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"
#include "platform/uikit/renderer.h"
#include "platform/uikit/testing/ui_driver.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/text_view.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"
#include "sdk/base/resource_bundle_loader.h"

namespace simulator {
namespace {

// sysexits' "service unavailable": there is no display to open the window on.
constexpr int kNoDisplayStatus = 69;
// Frames come at this pace while something moves or the player acts, and at the slow
// pace once the picture has been still for a while (a network answer that changes the
// screen is then seen within a quarter second, and an idle window costs next to nothing).
constexpr double kFastFrame = 1.0 / 30;
constexpr double kSlowFrame = 0.25;
constexpr double kStillAfter = 1.0;
// How long the window system's wait may last while GLib sources need looking at, and how
// many GLib dispatches one pass makes at most (a busy source must not starve the window).
constexpr double kGlibWaitSeconds = 0.004;
constexpr int kGlibDispatchesPerPass = 64;

void say(const std::string& text) {
  std::fprintf(stderr, "GameShellSimulator: %s\n", text.c_str());
  std::fflush(stderr);
}

// Replaces `path` as a whole: a reader sees the old file or the new one, never half.
bool writeAtomically(const std::filesystem::path& path, const void* data, std::size_t size, std::string* error) {
  std::filesystem::path temp = path;
  temp += ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
      if (error) *error = "cannot write " + temp.string();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    if (error) *error = "cannot save " + path.string() + ": " + ec.message();
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

SimulatorProcess& SimulatorProcess::instance() {
  static SimulatorProcess process;
  return process;
}

const char* keyHelp() {
  return "  mouse     the finger: click to tap, drag to pan\n"
         "  keyboard  types into the focused field (Backspace deletes, Return, Escape ends editing)\n"
         "  F1        these keys\n"
         "  F2        the next device: notched phone, phone with a home button, tablet\n"
         "  F3        turns the device: portrait, landscape\n"
         "  F4        the next language (the app starts again, as after a change in the device's settings)\n"
         "  F5        the status bar, notch, home indicator and keyboard drawn or not\n"
         "  F12       saves a screenshot\n"
         "  closing the window ends the app\n";
}

struct Simulator::Impl : std::enable_shared_from_this<Impl> {
  Impl(platform::Environment& e, platform::Application& a, SimulatorOptions& o) : env(e), app(a), options(o) {}

  platform::Environment& env;
  platform::Application& app;
  SimulatorOptions& options;  // the process's, so a relaunch takes the current device
  SDL_Window* window = nullptr;
  Uint32 wakeEvent = 0;
  bool pumpInstalled = false;
  bool glibInUse = false;  // the default GLib context has had work: waits stay short
  platform::Timer frameTimer;
  double frameInterval = 0;
  platform::ImagePtr shown;
  bool needsPresent = true;
  double lastActivity = 0;
  std::uint64_t touch = 0;  // the finger while the left button is down
  std::string viewsWritten;
  bool viewsFailed = false;

  double now() const { return env.clock().now(); }

  platform::RenderOptions renderOptions() const {
    platform::RenderOptions o;
    o.scale = options.zoom;
    o.deviceOverlays = options.overlays;
    return o;
  }

  bool open(std::string* error) {
    // The engine takes SIGINT and SIGTERM itself, through the application's exit path.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The picture comes from the renderer: a plain window surface is all it needs.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      *error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    platform::Size screen = app.device().screenSize;
    window = SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              static_cast<int>(std::lround(screen.width * options.zoom)),
                              static_cast<int>(std::lround(screen.height * options.zoom)), SDL_WINDOW_SHOWN);
    if (!window) {
      *error = std::string("cannot open a window: ") + SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return false;
    }
    wakeEvent = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    return true;
  }

  void close() {
    if (pumpInstalled) env.mainLoop().setExternalPump({}, {});
    pumpInstalled = false;
    frameTimer.cancel();
    if (window) {
      SDL_StopTextInput();
      SDL_DestroyWindow(window);
      window = nullptr;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_Quit();
    }
  }

  std::string title() const { return "GameShell Simulator - " + app.device().name; }

  // The run loop sleeps here: in the window system's wait, woken by a post from any
  // thread (a user event) or when its next timer is due. Events are handled as a task
  // of their own, so a handler that runs the loop itself does not re-enter the wait.
  void installPump() {
    std::weak_ptr<Impl> weak = weak_from_this();
    Uint32 wake = wakeEvent;
    env.mainLoop().setExternalPump(
        [weak](double maxWaitSeconds) {
          if (auto self = weak.lock()) self->pump(maxWaitSeconds);
        },
        [wake] {
          SDL_Event event{};
          event.type = wake;
          SDL_PushEvent(&event);
        });
    pumpInstalled = true;
  }

  // The default GLib context (a web view's engine lives there) is dispatched here too,
  // without blocking: the window system's wait cannot see its sources, so once it has had
  // work the wait is bounded to a few milliseconds.
  bool dispatchGlib() {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return false;
    bool any = false;
    for (int i = 0; i < kGlibDispatchesPerPass && g_main_context_iteration(context, FALSE); ++i) any = true;
    g_main_context_release(context);
    return any;
  }

  void pump(double maxWaitSeconds) {
    if (dispatchGlib()) glibInUse = true;
    if (glibInUse) maxWaitSeconds = std::min(maxWaitSeconds, kGlibWaitSeconds);
    SDL_Event event;
    int got;
    if (!(maxWaitSeconds > 0)) {
      got = SDL_PollEvent(&event);
    } else if (maxWaitSeconds * 1000 >= static_cast<double>(std::numeric_limits<int>::max())) {
      got = SDL_WaitEvent(&event);
    } else {
      got = SDL_WaitEventTimeout(&event, static_cast<int>(std::ceil(maxWaitSeconds * 1000)));
    }
    std::vector<SDL_Event> events;
    while (got) {
      if (event.type != wakeEvent) events.push_back(event);
      got = SDL_PollEvent(&event);
    }
    if (events.empty()) return;
    env.mainLoop().async([weak = weak_from_this(), events = std::move(events)] {
      if (auto self = weak.lock())
        for (const auto& e : events) self->handle(e);
    });
  }

  void schedule(double interval) {
    frameInterval = interval;
    std::weak_ptr<Impl> weak = weak_from_this();
    frameTimer = env.mainLoop().scheduleTimer(interval, true, [weak] {
      if (auto self = weak.lock()) self->frame();
    });
  }

  // Something happened: frames come at the fast pace again, the next one soon.
  void poke() {
    lastActivity = now();
    if (frameInterval != kFastFrame) schedule(kFastFrame);
  }

  void frame() {
    app.layoutPass();
    platform::ImagePtr image = platform::Renderer::renderScreen(app, renderOptions());
    bool changed = !shown || shown->pixelWidth() != image->pixelWidth() ||
                   shown->pixelHeight() != image->pixelHeight() || shown->pixels() != image->pixels();
    shown = image;
    if (changed) {
      lastActivity = now();
      needsPresent = true;
    }
    if (needsPresent) present(*image);
    writeViews();
    double wanted = now() - lastActivity < kStillAfter ? kFastFrame : kSlowFrame;
    if (wanted != frameInterval) schedule(wanted);
  }

  void present(const platform::Image& image) {
    needsPresent = true;
    int w = image.pixelWidth(), h = image.pixelHeight();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    if (ww != w || wh != h) SDL_SetWindowSize(window, w, h);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    // A resize takes a moment: the picture goes up once the window has its new size.
    if (!surface || surface->w != w || surface->h != h) return;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    int rc = SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, image.pixels().data(), w * 4,
                               surface->format->format, surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (rc == 0 && SDL_UpdateWindowSurface(window) == 0) needsPresent = false;
  }

  // The window's pixels as an image, or null while it has no picture of the screen's size.
  platform::ImagePtr windowPixels() {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || !shown || surface->w != shown->pixelWidth() || surface->h != shown->pixelHeight()) return nullptr;
    int w = surface->w, h = surface->h;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    int rc = SDL_ConvertPixels(w, h, surface->format->format, surface->pixels, surface->pitch,
                               SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (rc != 0) return nullptr;
    // A window surface has no alpha of its own: what is shown is opaque.
    for (auto& p : pixels) p |= 0xFF000000u;
    return std::make_shared<platform::Image>(w, h, options.zoom, std::move(pixels));
  }

  void writeViews() {
    if (options.viewsOut.empty()) return;
    platform::UiDriver ui(app);
    auto views = ui.findAll([](const platform::View& v) {
      return !v.accessibilityIdentifier().empty() || !platform::UiDriver::shownText(v).empty();
    });
    const double z = options.zoom;
    platform::Json list = platform::Json::array();
    for (const auto& v : views) {
      if (!v->window()) continue;
      platform::Rect b = v->bounds();
      platform::Point a = v->convertToScreen({b.minX(), b.minY()});
      platform::Point c = v->convertToScreen({b.maxX(), b.maxY()});
      platform::Point m = v->convertToScreen(b.center());
      // A secure field's text is shown as bullets; the file never holds it either.
      auto* field = dynamic_cast<const platform::TextField*>(v.get());
      bool secret = field && field->isSecureTextEntry() && !field->text().empty();
      list.push_back(platform::Json{{"id", v->accessibilityIdentifier()},
                                    {"text", secret ? std::string() : platform::UiDriver::shownText(*v)},
                                    {"secure", secret},
                                    {"hittable", ui.isHittable(*v)},
                                    {"frame", {a.x * z, a.y * z, (c.x - a.x) * z, (c.y - a.y) * z}},
                                    {"center", {m.x * z, m.y * z}}});
    }
    platform::Json doc{{"device", app.device().name}, {"zoom", z}, {"views", std::move(list)}};
    std::string text = platform::toJsonText(doc);
    if (text == viewsWritten) return;
    std::string error;
    if (writeAtomically(options.viewsOut, text.data(), text.size(), &error)) {
      viewsWritten = std::move(text);
      viewsFailed = false;
    } else if (!viewsFailed) {  // said once, not at every frame
      say(error);
      viewsFailed = true;
    }
  }

  std::shared_ptr<platform::View> focusedInput() const {
    auto windows = app.windows();
    if (auto key = app.keyWindow()) windows.insert(windows.begin(), key);
    for (const auto& w : windows) {
      auto responder = w->firstResponder();
      if (responder && responder->isFirstResponder() &&
          (dynamic_cast<platform::TextField*>(responder.get()) || dynamic_cast<platform::TextView*>(responder.get())))
        return responder;
    }
    return nullptr;
  }

  void type(const std::string& text) {
    auto input = focusedInput();
    if (auto* field = dynamic_cast<platform::TextField*>(input.get())) field->insertText(text);
    else if (auto* view = dynamic_cast<platform::TextView*>(input.get())) view->insertText(text);
  }

  void deleteBackward() {
    auto input = focusedInput();
    if (auto* field = dynamic_cast<platform::TextField*>(input.get())) field->deleteBackward();
    else if (auto* view = dynamic_cast<platform::TextView*>(input.get())) view->deleteBackward();
  }

  void pressReturn() {
    auto input = focusedInput();
    if (auto* field = dynamic_cast<platform::TextField*>(input.get())) field->pressReturn();
    else if (auto* view = dynamic_cast<platform::TextView*>(input.get())) view->insertText("\n");
  }

  void applyDevice() {
    app.setDeviceProfile(deviceProfile(options.device, options.landscape));
    SDL_SetWindowTitle(window, title().c_str());
    say("device: " + app.device().name);
  }

  void switchLanguage() {
    const platform::Json& strings = sdk::ResourceBundleLoader::stringTableDictionary(&env);
    auto it = strings.find("supportedLanguages");
    std::vector<std::string> languages =
        it != strings.end() && it->is_string() ? splitList(it->get<std::string>()) : std::vector<std::string>{};
    if (languages.size() < 2) {
      say("the app has no other language");
      return;
    }
    std::string current = sdk::ResourceBundleLoader::languageCode(&env);
    std::size_t at = 0;
    while (at < languages.size() && languages[at] != current) ++at;
    const std::string& next = languages[(at + 1) % languages.size()];
    std::vector<std::string> args{options.engineArgs.empty() ? "GameShellSimulator" : options.engineArgs.front()};
    for (auto& a : options.ownArgs()) args.push_back(a);
    for (std::size_t i = 1; i < options.engineArgs.size(); ++i)
      if (options.engineArgs[i].rfind("--language=", 0) != 0) args.push_back(options.engineArgs[i]);
    args.push_back("--language=" + next);
    say("language: " + next + " (the app starts again)");
    SimulatorProcess::instance().relaunchArgs = std::move(args);
    app.terminate(0);
  }

  void handleKey(const SDL_KeyboardEvent& key) {
    // A held key repeats for editing only: one screenshot, one turn per press.
    if (key.repeat && key.keysym.sym != SDLK_BACKSPACE) return;
    switch (key.keysym.sym) {
      case SDLK_BACKSPACE: deleteBackward(); break;
      case SDLK_RETURN:
      case SDLK_KP_ENTER: pressReturn(); break;
      case SDLK_ESCAPE:
        if (auto input = focusedInput()) input->resignFirstResponder();
        break;
      case SDLK_F1: std::fprintf(stderr, "%s", keyHelp()); break;
      case SDLK_F2:
        options.device = nextDevice(options.device);
        applyDevice();
        break;
      case SDLK_F3:
        options.landscape = !options.landscape;
        applyDevice();
        break;
      case SDLK_F4: switchLanguage(); break;
      case SDLK_F5:
        options.overlays = !options.overlays;
        needsPresent = true;
        break;
      case SDLK_F12: {
        std::string error;
        if (!save(&error)) say(error);
        break;
      }
      default: break;
    }
  }

  platform::Point pointAt(int x, int y) const { return {x / options.zoom, y / options.zoom}; }

  void handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT: app.terminate(0); return;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_SHOWN)
          needsPresent = true;
        // A finger whose button-up went elsewhere would stay down and hold every gesture.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && touch) {
          app.touchCancel(touch);
          touch = 0;
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && !touch) touch = app.touchDown(pointAt(e.button.x, e.button.y));
        break;
      case SDL_MOUSEMOTION:
        if (touch && !(e.motion.state & SDL_BUTTON_LMASK)) {  // the button-up was missed
          app.touchUp(touch);
          touch = 0;
        } else if (touch) {
          app.touchMove(touch, pointAt(e.motion.x, e.motion.y));
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && touch) {
          app.touchMove(touch, pointAt(e.button.x, e.button.y));
          app.touchUp(touch);
          touch = 0;
        }
        break;
      case SDL_TEXTINPUT: type(e.text.text); break;
      case SDL_KEYDOWN: handleKey(e.key); break;
      default: return;
    }
    poke();
  }

  std::optional<std::filesystem::path> save(std::string* error) {
    // One picture of this moment goes up in the window; the window's pixels are then read
    // back. (Two renderings would differ wherever an animation runs: time moves between.)
    app.layoutPass();
    platform::ImagePtr picture = platform::Renderer::renderScreen(app, renderOptions());
    shown = picture;
    present(*picture);
    platform::ImagePtr pixels = needsPresent ? nullptr : windowPixels();
    if (!pixels) {
      *error = "the window has no picture yet; try again in a moment";
      return std::nullopt;
    }
    std::filesystem::path dir = options.screenshotDir.empty() ? std::filesystem::current_path() : options.screenshotDir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path path;
    for (int n = 1;; ++n) {
      path = dir / ("gameshell-" + std::to_string(n) + ".png");
      if (!std::filesystem::exists(path, ec)) break;
    }
    // The reference goes first, so a reader that waits for the screenshot finds both.
    if (options.screenshotReference) {
      std::vector<std::uint8_t> reference = picture->pngData();
      std::filesystem::path referencePath = path;
      referencePath.replace_extension(".renderer.png");
      if (!writeAtomically(referencePath, reference.data(), reference.size(), error)) return std::nullopt;
    }
    std::vector<std::uint8_t> png = pixels->pngData();
    if (!writeAtomically(path, png.data(), png.size(), error)) return std::nullopt;
    say("screenshot: " + path.string());
    return path;
  }
};

std::unique_ptr<Simulator> Simulator::create(platform::Environment& env) {
  auto& app = env.shared<platform::Application>();
  auto& options = SimulatorProcess::instance().options;
  app.setDeviceProfile(deviceProfile(options.device, options.landscape));
  auto impl = std::make_shared<Impl>(env, app, options);
  std::string error;
  if (!impl->open(&error)) {
    say(error + " (is DISPLAY set?)");
    app.terminate(kNoDisplayStatus);
    return std::unique_ptr<Simulator>(new Simulator(std::move(impl)));
  }
  impl->installPump();
  impl->schedule(kFastFrame);
  impl->lastActivity = impl->now();
  say(std::string("the window shows the ") + app.device().name + "; keys:\n" + keyHelp());
  return std::unique_ptr<Simulator>(new Simulator(std::move(impl)));
}

Simulator::Simulator(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Simulator::~Simulator() { impl_->close(); }

std::optional<std::filesystem::path> Simulator::saveScreenshot(std::string* error) {
  std::string ignored;
  if (!impl_->window) {
    if (error) *error = "no window";
    return std::nullopt;
  }
  return impl_->save(error ? error : &ignored);
}

}  // namespace simulator

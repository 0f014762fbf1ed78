#pragma once
// Drives the toolkit the way a player would, for tests: finds views by identifier or by
// text on screen, taps, pans and types through the real touch path (hit testing, gesture
// recognizers, control actions, first responder), reads the texts on screen and renders
// the screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/geometry.h"
#include "platform/uikit/renderer.h"

namespace platform {

class Application;
class View;
class Window;

class UiDriver {
 public:
  // The application of the current environment.
  UiDriver();
  explicit UiDriver(Application& app);

  Application& application() const { return app_; }

  // The first visible view, topmost window first, depth first from the front (a view
  // before its subviews), whose
  // accessibility identifier (or shown text: a label's text, a button's current title, a
  // text field's text or placeholder, a segment title) is exactly `value`. Hidden views
  // and views in hidden windows are skipped.
  std::shared_ptr<View> findById(const std::string& identifier) const;
  std::shared_ptr<View> findByText(const std::string& text) const;
  std::vector<std::shared_ptr<View>> findAll(const std::function<bool(const View&)>& match) const;
  // The texts on screen (labels, button titles, field texts or placeholders, text
  // views, segment titles), bottom window first, in drawing order.
  std::vector<std::string> visibleTexts() const;
  // The texts on screen of one window (none when it is hidden), in drawing order.
  std::vector<std::string> visibleTexts(const Window& window) const;

  // Whether a tap at the view's centre would begin in the view (or a subview): it is
  // shown, not covered, takes touches and is not in an animation that blocks them.
  bool isHittable(const View& view) const;

  // A tap at the view's centre (or a point in its bounds). Returns whether the touch
  // began in that view (or a subview); when something covers it the tap still happens,
  // where a finger would land.
  bool tap(const View& view, int taps = 1);
  bool tapAt(const View& view, Point pointInView, int taps = 1);
  bool tapScreen(Point screenPoint, int taps = 1);
  // A drag from the view's centre by `translation` (screen points) in `steps` moves,
  // spread over `seconds` of run-loop time (timers due meanwhile fire).
  bool pan(const View& view, Point translation, int steps = 6, double seconds = 0.3);
  bool panScreen(Point from, Point translation, int steps = 6, double seconds = 0.3);
  // Taps the field (or text view) to focus it, then types each character. False when it
  // did not take focus.
  bool typeText(View& field, const std::string& text);
  // Swipes a table row to the left and taps the delete button it shows.
  bool swipeToDelete(View& tableView, int section, int row);

  // Runs what is due on the run loop now (layout passes, posted completions).
  void settle();
  std::vector<std::uint8_t> screenshotPng(const RenderOptions& options = {}) const;

  static std::string shownText(const View& view);

 private:
  Point screenCenter(const View& view) const;
  Application& app_;
};

}  // namespace platform

#pragma once
// Animations of view properties on the run-loop clock. A view's model value changes at
// once; its presentation (on-screen) value moves from the old value to the new one over
// the animation's time, measured in the view's layer time (so pausing a layer freezes
// its animations). Completions run on the main run loop.

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "platform/foundation/color.h"
#include "platform/uikit/geometry.h"

namespace platform {

class Environment;
class View;

enum class AnimationCurve { easeInOut, easeIn, easeOut, linear };

// A damped spring that settles exactly at the end of the animation's duration.
struct SpringParameters {
  double dampingRatio = 1;     // (0, 1]: 1 settles without overshoot; less swings past
  double initialVelocity = 0;  // in shares of the whole change per second
};

struct AnimationOptions {
  double duration = 0.2;
  double delay = 0;
  AnimationCurve curve = AnimationCurve::easeInOut;  // ignored by a spring
  // Start from the on-screen value of a property that is already animating (otherwise
  // from its model value, so the running animation's end is where the new one starts).
  bool beginFromCurrentState = false;
  // Touches reach the animating views (otherwise hit testing skips them while they move).
  bool allowUserInteraction = false;
  std::optional<SpringParameters> spring;
};

// The share of the change reached `elapsed` seconds after the start (after the delay):
// 0 at or before the start, 1 from the end on; a spring may overshoot in between.
double animationProgress(const AnimationOptions& options, double elapsed);

enum class AnimatedProperty { center, bounds, transform, alpha, backgroundColor };
using AnimatedValue = std::variant<double, Point, Rect, Transform, Color>;
AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double progress);

namespace detail {
struct AnimationGroup;
struct RunningAnimation {
  AnimatedProperty property = AnimatedProperty::alpha;
  AnimatedValue from;
  AnimatedValue to;
  double beginLocalTime = 0;  // layer time of the start (after the delay)
  AnimationOptions options;
  std::shared_ptr<AnimationGroup> group;
};
}  // namespace detail

// The animation clock and completion scheduler of one environment (env.shared()).
// Main thread only.
class AnimationEngine {
 public:
  static std::unique_ptr<AnimationEngine> create(Environment& env);
  explicit AnimationEngine(Environment& env);
  ~AnimationEngine();
  AnimationEngine(const AnimationEngine&) = delete;
  AnimationEngine& operator=(const AnimationEngine&) = delete;

  // The engine of Environment::current(), created on first use; null without one.
  static AnimationEngine* current();

  // Seconds on the run loop's clock (the platform's current media time).
  double mediaTime() const;

  // Runs `changes` with animations: every animatable property set inside animates with
  // `options`. `completion` runs on the run loop once all of them have ended, with true
  // when none was removed or replaced early; when nothing changed it runs on the next
  // turn with true. Nested blocks use their own options.
  void animate(const AnimationOptions& options, const std::function<void()>& changes,
               std::function<void(bool finished)> completion);
  // Runs `changes` with no animation, also inside an animation block.
  static void withoutAnimation(const std::function<void()>& changes);

  // Number of views with running animations (tests).
  size_t animatingViewCount() const;

  // Used by views.
  struct Core;
  void propertyChanged(View& view, AnimatedProperty property, const AnimatedValue& oldModel,
                       const AnimatedValue& newModel);
  void timingChanged();
  static void cancel(View& view, std::optional<AnimatedProperty> property);

 private:
  std::shared_ptr<Core> core_;
};

// The current set of layout and display changes.
class Transaction {
 public:
  // Commits pending changes now: lays out every window of the current environment's
  // application that needs it (the short spins the SDK makes after closing a window
  // rely on this).
  static void flush();
};

}  // namespace platform

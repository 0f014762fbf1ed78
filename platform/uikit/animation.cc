/*
 * Computes eased and spring progress, blends property values, and runs the bookkeeping that ends
 * animations on time. animate() pushes a context on a per-thread stack and runs the caller's
 * changes; each property set inside reaches propertyChanged, which stores a RunningAnimation on
 * the view and counts it in the block's group. Nothing here steps frames: the engine keeps a timer
 * for the earliest end, and tick() removes what is due. A group's completion runs when its count
 * is back at zero and its block has returned.
 */
#include "platform/uikit/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/clock.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/uikit/view.h"

namespace platform {

// ---------------------------------------------------------------- timing curves

namespace {

// A cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
double bezier(double x1, double y1, double x2, double y2, double x) {
  // One coordinate of the curve at parameter t. The first control point is 0 and adds nothing, and
  // the last is 1, hence the bare t * t * t.
  auto coord = [](double p1, double p2, double t) {
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  auto slope = [](double p1, double p2, double t) {
    double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
  };
  // Time is the curve's x, so t must be solved from x before y can be read. Newton's method starts
  // from x itself and usually converges in a few steps; a nearly flat slope would throw the step
  // far away, so it gives up there.
  double t = x;
  for (int i = 0; i < 8; ++i) {
    double err = coord(x1, x2, t) - x;
    if (std::fabs(err) < 1e-9) return coord(y1, y2, t);
    double d = slope(x1, x2, t);
    if (std::fabs(d) < 1e-9) break;
    t -= err / d;
  }
  // Bisection takes over when Newton fails. It relies on the x coordinate rising with t, which
  // holds while x1 and x2 lie in 0 to 1, as they do for the curves used below.
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 60; ++i) {
    double v = coord(x1, x2, t);
    if (std::fabs(v - x) < 1e-9) break;
    if (v < x) lo = t; else hi = t;
    t = (lo + hi) / 2;
  }
  return coord(y1, y2, t);
}

// A damped spring released at 0 towards 1, tuned so that it has settled (to 0.1%) at the
// end of the duration.
double spring(const SpringParameters& p, double duration, double elapsed) {
  // Zero damping would divide by zero below, and a ratio above 1 is treated as critical damping.
  double zeta = std::clamp(p.dampingRatio, 0.01, 1.0);
  double v0 = p.initialVelocity;
  double t = elapsed;
  // Near a ratio of 1 the swinging formula would divide by an omegaD close to zero, so the
  // critical form takes over.
  if (1 - zeta < 1e-3) {
    // Critically damped: 1 - e^-wt (1 + (w - v0) t); e^-x (1 + x) is 0.001 at x = 9.233.
    double omega = 9.233 / duration;
    return 1 - std::exp(-omega * t) * (1 + (omega - v0) * t);
  }
  // This makes the envelope e^-ln(1000), or 0.001, at the end of the duration. A ratio of 0.5 over
  // 0.5 s gives omega = 6.908 / 0.25, about 27.6.
  double omega = std::log(1000.0) / (zeta * duration);
  double omegaD = omega * std::sqrt(1 - zeta * zeta);
  double envelope = std::exp(-zeta * omega * t);
  // The sine factor is chosen so that the value starts at 0 with a slope of exactly v0.
  return 1 - envelope * (std::cos(omegaD * t) + (zeta * omega - v0) / omegaD * std::sin(omegaD * t));
}

}  // namespace

double animationProgress(const AnimationOptions& options, double elapsed) {
  if (elapsed <= 0) return 0;
  // This comes before the spring so that the spring lands exactly on 1 instead of 0.1% off, and so
  // that nothing below divides by a zero duration.
  if (options.duration <= 0 || elapsed >= options.duration) return 1;
  if (options.spring) return spring(*options.spring, options.duration, elapsed);
  double x = elapsed / options.duration;
  switch (options.curve) {
    case AnimationCurve::linear: return x;
    case AnimationCurve::easeIn: return bezier(0.42, 0, 1, 1, x);
    case AnimationCurve::easeOut: return bezier(0, 0, 0.58, 1, x);
    case AnimationCurve::easeInOut: return bezier(0.42, 0, 0.58, 1, x);
  }
  return x;
}

AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double t) {
  // t is not clamped, so a spring carries geometry past its target: from 0 to 100 at 1.1 gives
  // 110.
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  // Values of different types cannot be blended, so the result jumps to the target. The std::get
  // calls below rely on this check.
  if (from.index() != to.index()) return to;
  if (auto* a = std::get_if<double>(&from)) return lerp(*a, std::get<double>(to));
  if (auto* a = std::get_if<Point>(&from)) {
    const Point& b = std::get<Point>(to);
    return Point{lerp(a->x, b.x), lerp(a->y, b.y)};
  }
  if (auto* a = std::get_if<Rect>(&from)) {
    const Rect& b = std::get<Rect>(to);
    return Rect{lerp(a->origin.x, b.origin.x), lerp(a->origin.y, b.origin.y),
                lerp(a->size.width, b.size.width), lerp(a->size.height, b.size.height)};
  }
  if (auto* a = std::get_if<Transform>(&from)) {
    const Transform& b = std::get<Transform>(to);
    return Transform{lerp(a->a, b.a), lerp(a->b, b.b), lerp(a->c, b.c),
                     lerp(a->d, b.d), lerp(a->tx, b.tx), lerp(a->ty, b.ty)};
  }
  const Color& a = std::get<Color>(from);
  const Color& b = std::get<Color>(to);
  // Colour components are held in 0 to 1, as an overshoot would leave the valid range.
  auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
  return Color{unit(lerp(a.red, b.red)), unit(lerp(a.green, b.green)), unit(lerp(a.blue, b.blue)),
               unit(lerp(a.alpha, b.alpha))};
}

// ---------------------------------------------------------------- the engine

namespace detail {

// Shared by every animation that one animate() call starts. pending counts those still running,
// and finished turns false for good once one of them ends early. The core is held weakly, so a
// group that outlives its engine drops a deferred completion instead of using a dead loop.
struct AnimationGroup {
  std::function<void(bool)> completion;
  int pending = 0;
  bool finished = true;
  bool sealed = false;  // the animate() block has returned
  std::weak_ptr<AnimationEngine::Core> core;
};

}  // namespace detail

struct AnimationEngine::Core {
  RunLoop* loop = nullptr;
  Clock* clock = nullptr;
  std::vector<std::weak_ptr<View>> views;
  Timer timer;
  // Weak, because a strong pointer to itself would keep the core alive for ever.
  std::weak_ptr<Core> self;

  void reschedule();
  void tick();
};

namespace {

struct BlockContext {
  AnimationOptions options;
  std::shared_ptr<detail::AnimationGroup> group;
  bool disabled = false;
};
// The innermost block is last, and it alone decides how a property change is treated.
thread_local std::vector<BlockContext> t_blocks;

void runCompletion(const std::shared_ptr<detail::AnimationGroup>& group, bool async) {
  if (!group->completion) return;
  auto completion = std::move(group->completion);
  // Cleared before the call, so the completion runs at most once even if it leads back here.
  group->completion = nullptr;
  bool finished = group->finished;
  if (!async) {
    completion(finished);
    return;
  }
  if (auto core = group->core.lock()) {
    core->loop->async([completion = std::move(completion), finished]() { completion(finished); });
  }
}

void finishOne(const std::shared_ptr<detail::AnimationGroup>& group, bool finished, bool async) {
  if (!group) return;
  --group->pending;
  if (!finished) group->finished = false;
  // sealed holds the completion back while the block still runs. Setting one property twice in a
  // block takes pending from 1 to 0 and back to 1, which must not count as the end.
  if (group->pending <= 0 && group->sealed) runCompletion(group, async);
}

}  // namespace

namespace detail {

bool inAnimationBlock() { return !t_blocks.empty() && !t_blocks.back().disabled; }

void finishAnimationsOfDestroyedView(std::vector<RunningAnimation>& animations) {
  // The list is taken over first, so the dying view is left with no animations while its groups
  // are closed. The completions are queued and run later.
  auto list = std::move(animations);
  animations.clear();
  for (auto& a : list) finishOne(a.group, false, true);
}

}  // namespace detail

// Finds the earliest end over all views and sets the timer for it, dropping views that are gone or
// idle on the way. It must run after any change to animations or layer timing, or the timer would
// wait for the wrong moment.
void AnimationEngine::Core::reschedule() {
  double now = clock->now();
  double earliest = std::numeric_limits<double>::infinity();
  for (auto it = views.begin(); it != views.end();) {
    auto view = it->lock();
    if (!view || view->animations_.empty()) {
      it = views.erase(it);
      continue;
    }
    for (auto& a : view->animations_)
      earliest = std::min(earliest, view->layer().mediaTimeForLocalTime(a.beginLocalTime + a.options.duration));
    ++it;
  }
  // With nothing left to end, or with ends that map to infinity, no timer is needed.
  if (!std::isfinite(earliest)) {
    timer.cancel();
    return;
  }
  auto weak = self;
  timer = loop->scheduleTimer(std::max(0.0, earliest - now), false, [weak]() {
    if (auto core = weak.lock()) core->tick();
  });
}

void AnimationEngine::Core::tick() {
  double now = clock->now();
  std::vector<std::shared_ptr<detail::AnimationGroup>> done;
  auto snapshot = views;
  for (auto& weak : snapshot) {
    auto view = weak.lock();
    if (!view) continue;
    double local = view->layer().convertTime(now);
    auto& list = view->animations_;
    for (auto it = list.begin(); it != list.end();) {
      // The small slack absorbs rounding in the time conversions: an end at 0.5 counts as reached
      // at 0.49999999, where the timer might otherwise fire a hair too soon.
      if (local >= it->beginLocalTime + it->options.duration - 1e-7) {
        done.push_back(it->group);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Completions come last because they may start or cancel animations, which changes the lists
  // walked above and sets the timer again. They run directly, as tick() is already called from the
  // run loop.
  reschedule();
  for (auto& group : done) finishOne(group, true, false);
}

std::unique_ptr<AnimationEngine> AnimationEngine::create(Environment& env) {
  return std::make_unique<AnimationEngine>(env);
}

AnimationEngine::AnimationEngine(Environment& env) : core_(std::make_shared<Core>()) {
  core_->loop = &env.mainLoop();
  core_->clock = &env.clock();
  core_->self = core_;
}

AnimationEngine::~AnimationEngine() { core_->timer.cancel(); }

AnimationEngine* AnimationEngine::current() {
  Environment* env = Environment::current();
  return env ? &env->shared<AnimationEngine>() : nullptr;
}

double AnimationEngine::mediaTime() const { return core_->clock->now(); }

size_t AnimationEngine::animatingViewCount() const {
  size_t n = 0;
  // Entries are pruned only in reschedule(), so dead or idle views have to be skipped here.
  for (auto& weak : core_->views)
    if (auto v = weak.lock(); v && !v->animations_.empty()) ++n;
  return n;
}

void AnimationEngine::animate(const AnimationOptions& options, const std::function<void()>& changes,
                              std::function<void(bool)> completion) {
  auto group = std::make_shared<detail::AnimationGroup>();
  group->completion = std::move(completion);
  group->core = core_;
  t_blocks.push_back({options, group, false});
  if (changes) changes();
  t_blocks.pop_back();
  group->sealed = true;
  // Covers a block that started nothing, and one whose animations were all ended before it
  // returned. The completion is queued, so it never runs inside animate().
  if (group->pending <= 0) runCompletion(group, true);
}

void AnimationEngine::withoutAnimation(const std::function<void()>& changes) {
  t_blocks.push_back({AnimationOptions{}, nullptr, true});
  if (changes) changes();
  t_blocks.pop_back();
}

// Called with the old and new model value of one property. A view has at most one running
// animation for each property, so one already there is ended before the new one is added.
void AnimationEngine::propertyChanged(View& view, AnimatedProperty property, const AnimatedValue& oldModel,
                                      const AnimatedValue& newModel) {
  auto& list = view.animations_;
  auto existing = std::find_if(list.begin(), list.end(), [&](auto& a) { return a.property == property; });
  double local = view.layer().convertTime(core_->clock->now());

  const BlockContext* block = detail::inAnimationBlock() ? &t_blocks.back() : nullptr;
  // A delay alone still animates: the old value shows until the delay is over. A view not owned by
  // a shared_ptr cannot be tracked weakly in views, so its change applies at once.
  bool animates = block && (block->options.duration > 0 || block->options.delay > 0) &&
                  !view.weak_from_this().expired();
  AnimatedValue from = oldModel;
  if (animates && block->options.beginFromCurrentState && existing != list.end())
    from = interpolate(existing->from, existing->to,
                       animationProgress(existing->options, local - existing->beginLocalTime));
  if (existing != list.end()) {
    auto group = existing->group;
    list.erase(existing);
    // Queued rather than called, so no caller code runs inside a property setter. A nested
    // animate() here could also reallocate t_blocks and leave block dangling.
    finishOne(group, false, true);
  }
  if (animates) {
    detail::RunningAnimation a;
    a.property = property;
    a.from = from;
    a.to = newModel;
    a.beginLocalTime = local + std::max(0.0, block->options.delay);
    a.options = block->options;
    a.group = block->group;
    ++block->group->pending;
    list.push_back(std::move(a));
    auto& views = core_->views;
    // Each view is listed once, however many of its properties are animating.
    bool known = std::any_of(views.begin(), views.end(), [&](auto& w) { return w.lock().get() == &view; });
    if (!known) views.push_back(view.weak_from_this());
  }
  // Needed even when nothing new was added, since the replaced animation may have been the one the
  // timer was set for.
  core_->reschedule();
}

void AnimationEngine::timingChanged() { core_->reschedule(); }

// Ends one property's animation, or all of them when no property is given. The groups are
// collected first and closed after the loop, and their completions are queued with finished false.
void AnimationEngine::cancel(View& view, std::optional<AnimatedProperty> property) {
  auto& list = view.animations_;
  std::vector<std::shared_ptr<detail::AnimationGroup>> cancelled;
  for (auto it = list.begin(); it != list.end();) {
    if (!property || it->property == *property) {
      cancelled.push_back(it->group);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& g : cancelled) finishOne(g, false, true);
  if (auto* engine = current()) engine->core_->reschedule();
}

}  // namespace platform

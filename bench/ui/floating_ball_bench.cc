// The floating ball under the finger: one pan-changed event through the touch path
// (recognizer, clamp, the two zone tests, the ball's new centre) beside the bare cost it
// stands on, a frame update of a plain view of the same size in a window of its own, in
// the same run. Then the tucked-in ball left idle: an idle second must cost next to
// nothing, and the "timers" counter (pending run-loop timers while tucked in) must be 0.
// The ratio is printed at the end (medians with --benchmark_repetitions).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "bench/support/ratio_report.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/window.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/ui/floating_ball.h"
#include "tests/support/test_bundle.h"
#include "tests/support/test_environment.h"

namespace {

// A notched phone with the game's window and the built bundle, on virtual time.
class World {
 public:
  World() {
    if (auto files = testing_support::builtBundleFiles()) {
      testing_support::writeTestBundle(env().bundleDir(), *files);
      env().shared<sdk::SdkRuntimeState>().setBundleName(files->bundleName);
    }
    game = std::make_shared<platform::Window>(app().firstWindowScene());
    game->makeKeyAndVisible();
  }
  platform::Environment& env() { return test.env(); }
  platform::Application& app() { return env().shared<platform::Application>(); }
  platform::RunLoop& loop() { return env().mainLoop(); }
  sdk::FloatingBall& ball() { return static_cast<sdk::FloatingBall&>(env().shared<sdk::FloatingBallInterface>()); }
  void showBall() {
    ball().showDefault();
    loop().runUntilIdle();
    loop().advance(1);
  }

  testing_support::TestEnvironment test;
  std::shared_ptr<platform::Window> game;
};

// Two points far from the hide zone, so the zone tests run but start no animation.
constexpr platform::Point kA{200, 300};
constexpr platform::Point kB{210, 320};

void BM_PanChanged_Ball(benchmark::State& state) {
  World world;
  world.showBall();
  platform::Point start = world.ball().ballView()->center();
  std::uint64_t touch = world.app().touchDown(start);
  world.app().touchMove(touch, {start.x - 20, start.y});  // the drag begins
  bool flip = false;
  for (auto _ : state) {
    world.app().touchMove(touch, flip ? kA : kB);
    flip = !flip;
  }
  benchmark::DoNotOptimize(world.ball().ballView()->center());
  world.app().touchUp(touch);
}

void BM_PanChanged_Baseline(benchmark::State& state) {
  World world;
  auto window = std::make_shared<platform::Window>(world.app().firstWindowScene());
  window->setHidden(false);
  auto view = std::make_shared<platform::View>(platform::Rect{0, 0, 60, 60});
  window->addSubview(view);
  bool flip = false;
  for (auto _ : state) {
    view->setFrame({flip ? kA.x - 30 : kB.x - 30, flip ? kA.y - 30 : kB.y - 30, 60, 60});
    flip = !flip;
  }
  benchmark::DoNotOptimize(view->center());
}

// One idle second of a tucked-in ball on the virtual clock.
void BM_TuckedInIdleSecond(benchmark::State& state) {
  World world;
  world.showBall();
  world.loop().advance(world.ball().idleSeconds() + 1);  // tucked in
  for (auto _ : state) world.loop().advance(1);
  state.counters["timers"] = world.loop().nextTimerDelay().has_value() ? 1 : 0;
  state.counters["tucked"] = world.ball().iconView()->alpha() == sdk::FloatingBall::kTuckedAlpha ? 1 : 0;
}

BENCHMARK(BM_PanChanged_Ball);
BENCHMARK(BM_PanChanged_Baseline);
BENCHMARK(BM_TuckedInIdleSecond);

void printRatios(const bench::Times& times) {
  std::printf("\nPan-changed event beside a bare frame update:\n");
  if (std::optional<double> r = bench::ratio(times, "BM_PanChanged_Ball", "BM_PanChanged_Baseline"))
    std::printf("  %-32s %6.2fx\n", "BM_PanChanged_Ball", *r);
}

}  // namespace

int main(int argc, char** argv) {
  bench::RatioReporter reporter(bench::NameKey::kFunctionName, bench::TimeKind::kCpu, printRatios);
  return bench::runBenchmarks(argc, argv, reporter);
}

// The marquee's lane engine and the announcement strip on the virtual clock: the lane
// rules, passes one after the other, taps on the on-screen frames, the step timer's end,
// and snapshots of a strip in two languages.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/uikit/renderer.h"
#include "platform/uikit/testing/golden_image.h"
#include "sdk/message/marquee_item_view.h"
#include "sdk/message/marquee_strip.h"
#include "sdk/ui/ui_test_fixture.h"

namespace sdk {
namespace {

// Keeps the order of show and end calls, so a test can tell passes that follow one another from
// passes that overlap. It inherits answers(), which accepts every operation.
struct Recorder final : MarqueeStripDelegate {
  std::vector<std::string> events;
  std::vector<MarqueeItemView*> tapped;
  int finished = 0;
  platform::RunLoop* loop = nullptr;
  void willDisplay(MarqueeStrip&, MarqueeItemView&) override { events.push_back("show"); }
  void didEndDisplaying(MarqueeStrip&, MarqueeItemView&) override { events.push_back("end"); }
  void itemTapped(MarqueeStrip&, MarqueeItemView& item) override { tapped.push_back(&item); }
  void allFinished(MarqueeStrip&) override { ++finished; }
};

class MarqueeTest : public testing::UiFixture {
 protected:
  explicit MarqueeTest(const std::string& language = "en-US") : UiFixture(language) {}
  // Moves the virtual clock and then lets the interface settle, so the checks after it see
  // finished layout and callbacks.
  void advance(double seconds) {
    loop().advance(seconds);
    settle();
  }
  std::shared_ptr<ChannelMessage> message(const std::string& text, double crossing, long long passes) {
    auto m = std::make_shared<ChannelMessage>();
    m->content = text;
    m->fontSize = 14;
    m->textColor = "#FFFFFF";
    m->backgroundColor = "#1E1E2A";
    m->backgroundAlpha = 0.8;
    m->crossingTime = crossing;
    m->repeatCount = passes;
    m->linkUrl = "https://example.invalid/news";
    return m;
  }
  std::shared_ptr<MarqueeMessageStrip> strip(double width = 390) {
    // The strip is 24 high at y = 60, and the game view holds it as a subview, so it outlives the
    // test's own pointer.
    auto s = std::make_shared<MarqueeMessageStrip>(platform::Rect{0, 60, width, 24});
    s->setDelegate(recorder);
    game->addSubview(s);
    return s;
  }
  // The strip holds its delegate weakly; this strong pointer keeps the recorder alive for the
  // whole test.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// An item of `width` standing at `x`, as the lane test sees the last item of a lane.
std::shared_ptr<MarqueeItemView> itemAt(double x, double width, int status = MarqueeItemView::kStatusMoving,
                                        double duration = 4.0) {
  auto item = std::make_shared<MarqueeItemView>();
  item->size = {width, 20};
  // Duration and width together set the speed the lane test works out: 100 wide over 4 s in a
  // strip of 400 makes 125 points per second.
  item->duration = duration;
  item->status = status;
  item->setFrame({x, 0, width, 20});
  return item;
}

TEST_F(MarqueeTest, TheLaneTestFollowsTheItemAheadOfTheNewOne) {
  const double W = 400;
  auto next = itemAt(W, 100);
  // Each row is settled by one rule. At x = 0 only the held status bars the lane; x = 301 lies one
  // point beyond the 300 at which an item 100 wide has fully entered. From 250 the last item gets
  // to 250 - 400 = -150 and is gone; from 300 it gets to exactly -100, and the strict comparison
  // refuses it. With 8 s its speed halves: 150 - 200 = -50, still in the strip.
  struct Case {
    const char* what;
    std::shared_ptr<MarqueeItemView> last;
    bool free;
  } cases[] = {
      {"an empty lane", nullptr, true},
      {"an item holding its lane", itemAt(0, 100, MarqueeItemView::kStatusOccupying), false},
      {"an item not yet fully entered", itemAt(W - 99, 100), false},
      {"an item of no width", itemAt(0, 0), false},
      {"a wider earlier item, just entered", itemAt(W - 300, 300), true},
      // next's left edge needs 400 * 4 / 500 = 3.2 s; the item moves 125 pt/s.
      {"an item that will have left in time", itemAt(250, 100), true},
      {"an item that will not have left in time", itemAt(300, 100), false},
      {"a slower item of the same width", itemAt(150, 100, MarqueeItemView::kStatusMoving, 8.0), false},
      {"the same item at normal speed", itemAt(150, 100), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MarqueeStrip::laneIsFree(c.last.get(), *next, W), c.free) << c.what;
}

TEST_F(MarqueeTest, PassesOfOneAnnouncementRunOneAfterTheOtherAndTheStripThenStopsStepping) {
  auto s = strip();
  // Starting with an empty queue only arms the step timer, so the items shown next wait one full
  // interval before the first appears.
  s->start();
  s->show(message("Double gold this weekend", 4.0, 3), 3);
  EXPECT_EQ(s->count(), 3);
  advance(MarqueeStrip::kStepInterval);
  ASSERT_EQ(s->active().size(), 1u);
  std::shared_ptr<MarqueeItemView> first = s->active().front();
  EXPECT_DOUBLE_EQ(first->presentationFrame().origin.x, 390) << "starts just outside the right edge";
  EXPECT_TRUE(first->tickTimerActive());

  // While a pass runs it holds the single lane: the others wait however long it takes.
  advance(3.9);
  // At 3.9 of 4 seconds about eight further steps have run, and each found the lane held.
  EXPECT_EQ(s->active().size(), 1u);
  EXPECT_EQ(s->queue().size(), 2u);
  advance(0.1);
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_FALSE(first->tickTimerActive());
  // The second pass starts at the next step after the lane falls free, which is at most one
  // interval away.
  advance(MarqueeStrip::kStepInterval);
  EXPECT_EQ(s->active().size(), 1u);
  EXPECT_NE(s->active().front(), first);

  // Ten seconds cover the rest of the second pass, one wait of at most a step, and the 4 s of the
  // third.
  advance(10);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"show", "end", "show", "end", "show", "end"}));
  EXPECT_EQ(recorder->finished, 1);
  EXPECT_EQ(s->count(), 0);
  // An idle strip goes on stepping when all passes have ended; only stop() ends the timer.
  s->stop();
  EXPECT_FALSE(s->stepScheduled());
  EXPECT_EQ(s->status(), MarqueeStrip::kStatusStopped);
}

TEST_F(MarqueeTest, ALongTextStartsOutsideTheRightEdgeAndCrossesInItsTime) {
  auto s = strip(200);
  s->start();
  s->show(message(std::string(80, 'W'), 5.0, 1), 1);
  advance(MarqueeStrip::kStepInterval);
  ASSERT_EQ(s->active().size(), 1u);
  auto item = s->active().front();
  // The text must be wider than the strip for this case to mean anything.
  EXPECT_GT(item->size.width, 200);
  EXPECT_DOUBLE_EQ(item->presentationFrame().origin.x, 200);
  advance(2.5);
  // Half of the time covers half of the full distance, which is strip plus item: an item 600 wide
  // would stand at 200 - 400 = -200.
  EXPECT_NEAR(item->presentationFrame().origin.x, 200 - (200 + item->size.width) / 2, 1.0);
  advance(2.5);
  EXPECT_EQ(recorder->finished, 1);
}

TEST_F(MarqueeTest, ATapReportsTheItemUnderItsOnScreenFrameAndNothingBetweenItems) {
  auto s = strip();
  s->start();
  s->show(message("Tap me", 4.0, 1), 1);
  // One interval brings the item in, and 2 s are half of its 4 s crossing.
  advance(MarqueeStrip::kStepInterval + 2.0);
  ASSERT_EQ(s->active().size(), 1u);
  auto item = s->active().front();
  const platform::Rect onScreen = item->presentationFrame();
  ASSERT_LT(onScreen.maxX(), 390) << "the model frame is already at the end; the picture is half-way";
  // The point is level with the item but 20 points to its right, so only the horizontal position
  // can make it miss.
  s->tapAt({onScreen.maxX() + 20, onScreen.midY()});
  EXPECT_TRUE(recorder->tapped.empty());
  s->tapAt({onScreen.midX(), onScreen.midY()});
  ASSERT_EQ(recorder->tapped.size(), 1u);
  EXPECT_EQ(recorder->tapped.front(), item.get());
  // The strip takes touches only on its items; elsewhere they reach the game.
  EXPECT_EQ(s->hitTest({onScreen.maxX() + 20, onScreen.midY()}, nullptr), nullptr);
  // A finger on the screen reaches the same item through the strip's tap recognizer.
  const platform::Point screen = game->convertToScreen(s->convert(platform::Point{onScreen.midX(), onScreen.midY()}, nullptr));
  // Unlike the direct tapAt calls, this passes through hitTest and the recognizer, so it also
  // covers the conversion to strip coordinates.
  std::uint64_t touch = app.touchDown(screen);
  app.touchUp(touch);
  settle();
  ASSERT_EQ(recorder->tapped.size(), 2u);
  EXPECT_EQ(recorder->tapped.back(), item.get());
}

TEST_F(MarqueeTest, StoppingEmptiesTheStripAndCancelsItsStep) {
  auto s = strip();
  s->start();
  s->show(message("Stop", 4.0, 5), 5);
  // The first pass has been moving for about half a second, and the other four are still queued.
  advance(1.0);
  ASSERT_EQ(s->active().size(), 1u);
  // This pointer keeps the item alive after the strip has dropped it, so its timer can still be
  // examined.
  std::shared_ptr<MarqueeItemView> moving = s->active().front();
  s->stop();
  EXPECT_TRUE(s->active().empty());
  EXPECT_TRUE(s->queue().empty());
  EXPECT_TRUE(s->subviews().empty());
  EXPECT_FALSE(s->stepScheduled());
  EXPECT_FALSE(moving->tickTimerActive()) << "a stopped strip leaves no item ticking";
  // Any timer or completion left over would fire within these ten seconds; a stopped strip must
  // not report that it has finished.
  advance(10);
  EXPECT_EQ(recorder->finished, 0);
}

class MarqueeSnapshotTest : public MarqueeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Every parameter other than "ru" runs in en-US, so a further language needs a branch here and
  // one for the text below.
  MarqueeSnapshotTest() : MarqueeTest(std::string(GetParam()) == "ru" ? "ru-RU" : "en-US") {}
};

TEST_P(MarqueeSnapshotTest, AStripHalfWayAcrossTheGame) {
  const std::string language = GetParam();
  auto s = strip();
  s->start();
  s->show(message(language == "ru" ? "Двойное золото в эти выходные!" : "Double gold this weekend!", 4.0, 1), 1);
  // After the first step the item moves for 1.6 of 4 s, which is 40 percent of its way. The
  // virtual clock makes the picture repeatable.
  advance(MarqueeStrip::kStepInterval + 1.6);
  auto png = platform::Renderer::renderScreenPng(app, {.scale = 2});
  // Each language has its own reference picture, such as sdk_message_marquee_ru.png for "ru".
  std::filesystem::path reference =
      std::filesystem::path(GS_GOLDEN_DIR) / ("sdk_message_marquee_" + language + ".png");
  auto result = platform::matchGolden(png, reference);
  EXPECT_TRUE(result.matches) << result.message;
}

INSTANTIATE_TEST_SUITE_P(Languages, MarqueeSnapshotTest, ::testing::Values("en", "ru"));

}  // namespace
}  // namespace sdk

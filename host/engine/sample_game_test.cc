/*
 * Runs scripted game sessions against a recording agent on a main loop whose clock the tests move,
 * then checks the calls that reached the agent and the JSON lines the game wrote. Most tests go
 * through the fixture's start, which parses a script, starts the game, launches the controller and
 * runs the loop until idle; the test then advances the clock so that waits end or reach their
 * limit. The termination handler writes into the same list as the agent, so one list shows the
 * order across both. Store files and the fake URL session are put in place before start.
 */
#include "host/engine/sample_game.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "host/engine/app_controller.h"
#include "host/engine/game_output.h"
#include "host/engine/unity_framework.h"
#include "host/game_framework/channel_agent_event.h"
#include "host/game_framework/kq_delegate_event.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string_format.h"
#include "platform/net/url_session_fake.h"
#include "platform/storekit/payment_queue.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/window.h"
#include "tests/support/test_environment.h"

namespace host {
namespace {

using platform::Json;

// Answers the bridge the way the real agent's results arrive: at once, or (login) later.
class RecordingAgent : public KQ_DelegateEvent {
 public:
  // Keeps a reference, so the list must outlive the agent; the fixture declares calls before agent
  // for this.
  explicit RecordingAgent(std::vector<std::string>& calls) : calls_(calls) {}

  bool didFinishLaunchingWithOptions(platform::Application&, const Json& options) override {
    calls_.push_back("launch " + platform::toJsonText(options));
    return true;
  }
  bool openUrl(platform::Application&, const std::string& url, const Json&) override {
    calls_.push_back("openUrl " + url);
    return url.starts_with("game:");
  }
  // Records the class name of the window asked about, so a test can tell that the question came
  // for the game's window; a null window is recorded as "none".
  unsigned supportedInterfaceOrientationsForWindow(platform::Application&, platform::Window* window) override {
    calls_.push_back(std::string("orientations ") + (window ? std::string(window->className()) : "none"));
    return platform::orientationMaskPortrait;
  }
  void didBecomeActive(platform::Application&) override { calls_.push_back("active"); }
  void willResignActive(platform::Application&) override { calls_.push_back("resign"); }
  void didEnterBackground(platform::Application&) override { calls_.push_back("background"); }
  void willEnterForeground(platform::Application&) override { calls_.push_back("foreground"); }
  void willTerminate(platform::Application&) override { calls_.push_back("terminate"); }

  std::optional<std::string> KQ_InitUrl() override { return "http://127.0.0.1:9/init"; }
  void KQ_initialize() override {
    calls_.push_back("initialize");
    // Posts the result before this method returns, so it may already be there when a script
    // reaches its wait-for step.
    ChannelAgentEvent::initialized(true);
  }
  void KQ_login(const std::string& argument) override {
    calls_.push_back("login " + argument);
    // Answers only after 1.5 s of loop time, which makes a script's wait-for login really wait
    // until the test advances the clock.
    platform::Environment::current()->mainLoop().after(1.5, [] { ChannelAgentEvent::login(R"({"uid":"7"})"); });
  }
  void KQ_logout(const std::string& argument) override {
    calls_.push_back("logout " + argument);
    ChannelAgentEvent::logout("");
  }
  void KQ_pay(const std::string& json, const std::string& order, const std::string& product, double amount) override {
    // Puts the JSON first and rounds the amount to two decimals: the script step with o1, p1 and 6
    // is recorded with "|o1|p1|6.00" at its end.
    calls_.push_back(platform::format("pay %@|%@|%@|%.2f", json, order, product, amount));
  }
  void KQ_ReportCreateRole(const std::string& json) override { calls_.push_back("createRole " + json); }
  void KQ_ReportLoginRole(const std::string& json) override { calls_.push_back("loginRole " + json); }
  void KQ_ReportEnterZone(const std::string& json) override { calls_.push_back("enterZone " + json); }
  void KQ_ReportLevelUp(const std::string& json) override { calls_.push_back("levelUp " + json); }
  void KQ_Reserve(const std::string& text) override { calls_.push_back("reserve " + text); }

 private:
  std::vector<std::string>& calls_;
};

// Writes the bundle before it returns the options. The fixture calls it in the initialiser of env,
// so Info.json exists before the environment is built.
testing_support::TestEnvironmentOptions bundleWithName(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Info.json") << R"({"CFBundleDisplayName":"Sample"})";
  testing_support::TestEnvironmentOptions options;
  options.bundleDir = dir;
  return options;
}

class SampleGameTest : public ::testing::Test {
 protected:
  SampleGameTest() {
    // Records the status instead of ending the process, so a test can go on checking after a
    // script's quit or failure.
    app.setTerminationHandler([this](int status) {
      statuses.push_back(status);
      calls.push_back("handler");
    });
  }
  ~SampleGameTest() override {
    // Members are destroyed only after this body, so the game is released by hand to be gone
    // before its directory is deleted.
    game.reset();
    std::filesystem::remove_all(dir);
  }

  // Uses the engine's own order: the game starts before the launch, so it can hear what the launch
  // answers. Running until idle takes no clock time, so a script without waits is finished when
  // this returns, and another one stands at its first wait.
  void start(const std::string& text) {
    std::string error;
    auto script = GameScript::parse(text, &error);
    ASSERT_TRUE(script) << error;
    game = std::make_unique<SampleGame>(controller, std::move(*script), *output);
    game->start();
    controller.launch(Json::object());
    loop().runUntilIdle();
  }

  // Reads the file afresh on each call while output still has it open, so it can be used in the
  // middle of a script. Each line must be a complete JSON document, since the parse result is
  // dereferenced directly.
  std::vector<Json> lines() const {
    std::ifstream in(dir / "game.jsonl");
    std::vector<Json> out;
    for (std::string line; std::getline(in, line);) out.push_back(*platform::parseJson(line));
    return out;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& l : lines()) out.push_back(l["event"].get<std::string>());
    return out;
  }

  platform::RunLoop& loop() { return env->mainLoop(); }

  // The order of these members matters: dir is used to initialise env and output, calls must exist
  // before agent, and app and agent before controller. Destruction runs the other way round.
  std::filesystem::path dir = testing_support::makeTempDir("gs-sample-game-");
  testing_support::TestEnvironment env{bundleWithName(dir / "GameShell.app")};
  platform::Application& app = env->shared<platform::Application>();
  std::vector<std::string> calls;
  std::vector<int> statuses;
  RecordingAgent agent{calls};
  AppController controller{app, agent};
  std::optional<GameOutput> output = GameOutput::open((dir / "game.jsonl").string());
  std::unique_ptr<SampleGame> game;
};

TEST_F(SampleGameTest, DrivesTheBridgeAndWritesEveryResultTheGameReceives) {
  // Runs as far as wait-for login inside start; the steps after it run in one go once the login
  // answer arrives.
  start(R"(initialize
init-url
login hello
wait-for login
logout
pay o1 p1 6 {"ZoneID":1}
create-role {"r":1}
login-role {"r":2}
enter-zone {"r":3}
level-up {"r":4}
reserve note
orientations
quit 0
)");
  EXPECT_FALSE(game->finished());
  EXPECT_EQ(calls.back(), "login hello");  // waiting for the answer
  // Exactly the agent's delay: a timer due at the end of the advance still runs.
  loop().advance(1.5);
  ASSERT_TRUE(game->finished());
  EXPECT_EQ(statuses, std::vector<int>{0});
  // The quit step ends the list: the agent hears of the termination before the handler gets the
  // status.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "launch {}", "active", "initialize", "login hello", "logout ",
                       R"(pay {"ZoneID":1}|o1|p1|6.00)", R"(createRole {"r":1})", R"(loginRole {"r":2})",
                       R"(enterZone {"r":3})", R"(levelUp {"r":4})", "reserve note",
                       "orientations GameEngineWindow", "terminate", "handler"}));
  auto out = lines();
  // The pay, report, reserve and quit steps write no line of their own, so they can be checked
  // only through calls.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], Json::parse(R"({"event":"initialized","success":true})"));
  EXPECT_EQ(out[1], Json::parse(R"({"event":"initUrl","value":"http://127.0.0.1:9/init"})"));
  // The login result stays a string holding JSON text, not a nested object, hence the escaped
  // quotes.
  EXPECT_EQ(out[2], Json::parse(R"({"event":"login","data":"{\"uid\":\"7\"}"})"));
  EXPECT_EQ(out[3], Json::parse(R"({"event":"logout","data":""})"));
  // The agent's orientationMaskPortrait reaches the output as the number 2.
  EXPECT_EQ(out[4], Json::parse(R"({"event":"orientations","mask":2})"));
}

TEST_F(SampleGameTest, EachWaitTakesOneResultAndFailsTheScriptAtItsLimit) {
  // The agent answers initialize once. The first wait takes that result although it came before
  // the wait began, so the second finds none left and runs into the 2 s limit.
  start("initialize\nwait-for initialized\ntimeout 2\nwait-for initialized\nlogout\n");
  // Stops just short of the limit; the next advance brings the clock to 2.1 s, just past it.
  loop().advance(1.9);
  EXPECT_FALSE(game->finished());
  EXPECT_TRUE(statuses.empty());
  loop().advance(0.2);
  ASSERT_TRUE(game->finished());
  EXPECT_EQ(statuses, std::vector<int>{SampleGame::kScriptFailedStatus});
  auto out = lines();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]["event"], "error");
  EXPECT_EQ(out[1]["line"], 4);
  EXPECT_EQ(out[1]["step"], "wait-for initialized");
  EXPECT_EQ(out[1]["message"], "the result 'initialized' did not happen within 2 s");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "logout "), 0);  // no step after the failure
}

TEST_F(SampleGameTest, ScriptWithoutQuitEndsWithAMarkerAndTheAppKeepsRunning) {
  // The wait holds back initialize as well, so nothing is written at 2.9 s and both lines appear
  // once the clock reaches 3 s.
  start("wait 3\ninitialize\n");
  loop().advance(2.9);
  EXPECT_EQ(events(), std::vector<std::string>{});
  loop().advance(0.1);
  EXPECT_TRUE(game->finished());
  // The marker belongs to scripts that run out of steps; one that ends in quit, as in the first
  // test, writes none.
  EXPECT_EQ(events(), (std::vector<std::string>{"initialized", "scriptDone"}));
  EXPECT_TRUE(statuses.empty());
}

TEST_F(SampleGameTest, TapsTypesWaitsForTextAndSavesScreenshots) {
  auto window = std::make_shared<platform::Window>(app.firstWindowScene());
  // The alert level keeps this window in front of the game's window, which is shown only later, by
  // the launch in start.
  window->setWindowLevel(platform::WindowLevel::alert);
  auto button = std::make_shared<platform::Button>(platform::Rect{20, 100, 200, 44});
  button->setTitle("OK");
  auto field = std::make_shared<platform::TextField>(platform::Rect{20, 200, 200, 44});
  // The script finds the field by this identifier, while it finds the button by its title.
  field->setAccessibilityIdentifier("name.field");
  // Held outside the tap handler, because the handler returns half a second before the timer
  // fires.
  platform::Timer later;
  button->addTarget(platform::controlEventTouchUpInside, [&](platform::Control&) {
    // The label comes 0.5 s after the tap, so wait-for-text has something to wait for. It looks
    // for "Thanks" and is content with a label that merely contains it.
    later = loop().scheduleTimer(0.5, false, [&] {
      auto label = std::make_shared<platform::Label>("Thanks, Ann");
      label->setFrame({20, 300, 200, 30});
      window->addSubview(label);
    });
  });
  window->addSubview(button);
  window->addSubview(field);
  std::string shot = (dir / "shot.png").string();
  window->setHidden(false);
  // The last step fails on purpose. Its target is the whole rest of the line, spaces included, and
  // the failure must come in the half second left after the label appears.
  start("tap OK\nwait-for-text Thanks\ntype name.field Ann\ntexts\nscreenshot " + shot + "\ntap Nothing here\n");
  loop().advance(1.0);

  ASSERT_TRUE(game->finished());
  EXPECT_EQ(field->text(), "Ann");
  auto out = lines();
  // Only texts, screenshot and the failure write a line; a tap, a typed text or a wait that
  // succeeds leaves none.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]["event"], "texts");
  auto texts = out[0]["texts"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Thanks, Ann"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Sample"), texts.end());  // the game window's title
  EXPECT_EQ(out[1], Json({{"event", "screenshot"}, {"path", shot}}));
  std::ifstream png(shot, std::ios::binary);
  // Eight bytes is the length of the PNG signature. The file is opened in binary mode so that its
  // line-end bytes are compared unchanged.
  std::string magic(8, '\0');
  png.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(out[2]["message"], "nothing on screen is called 'Nothing here'");
  EXPECT_EQ(statuses, std::vector<int>{SampleGame::kScriptFailedStatus});
}

TEST_F(SampleGameTest, TapsWaitUntilTheTargetTakesTouchesAndFailWhenItNeverDoes) {
  auto window = std::make_shared<platform::Window>(app.firstWindowScene());
  window->setWindowLevel(platform::WindowLevel::alert);
  int pressed = 0, coveredPressed = 0;
  auto fading = std::make_shared<platform::Button>(platform::Rect{20, 100, 200, 44});
  fading->setTitle("OK");
  fading->addTarget(platform::controlEventTouchUpInside, [&](platform::Control&) { ++pressed; });
  auto covered = std::make_shared<platform::Button>(platform::Rect{20, 200, 200, 44});
  covered->setTitle("Covered");
  covered->addTarget(platform::controlEventTouchUpInside, [&](platform::Control&) { ++coveredPressed; });
  window->addSubview(fading);
  window->addSubview(covered);
  // Added last, so it lies on top. It spans y 190 to 260 and x 0 to 400, which hides the whole of
  // "Covered" (y 200 to 244) and leaves "OK" (y 100 to 144) free.
  window->addSubview(std::make_shared<platform::View>(platform::Rect{0, 190, 400, 70}));
  window->setHidden(false);
  // As an alert comes up: shown at once, taking touches once its fade-in has run.
  platform::View::performWithoutAnimation([&] { fading->setAlpha(0); });
  platform::View::animate(0.25, [&] { fading->setAlpha(1); });

  // The limit applies to each tap separately: "OK" becomes ready after the 0.25 s fade, and only
  // then does the wait for "Covered" begin.
  start("timeout 1\ntap OK\ntap Covered\n");
  loop().advance(0.2);
  EXPECT_EQ(pressed, 0) << "a tap during the fade-in would have gone nowhere";
  EXPECT_FALSE(game->finished());
  // Brings the clock to 0.3 s, past the end of the fade, so the held-back tap goes through once.
  loop().advance(0.1);
  EXPECT_EQ(pressed, 1);
  // The tap on "Covered" starts waiting no later than 0.3 s and so gives up by 1.3 s; this advance
  // reaches 1.4 s.
  loop().advance(1.1);
  ASSERT_TRUE(game->finished());
  // The covered button is not pressed through the view above it, even when the wait ends.
  EXPECT_EQ(coveredPressed, 0);
  auto out = lines();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["step"], "tap Covered");
  EXPECT_EQ(out[0]["message"], "'Covered' taking touches did not happen within 1 s");
  EXPECT_EQ(statuses, std::vector<int>{SampleGame::kScriptFailedStatus});
}

TEST_F(SampleGameTest, WaitsForBroadcastsSinceTheStartAndWritesTheWindowsThatBecomeKey) {
  // Posts on the environment's centre with the number as the notification's object, the value that
  // wait-for-broadcast can ask for.
  auto post = [&](int value) {
    platform::Notification n;
    n.name = "status";
    n.object = value;
    env->notificationCenter().post(n);
  };
  // The first wait wants the value 2 and passes over the earlier 1 without using it up; the second
  // names no value and takes that 1. The output therefore has them in the opposite order to the
  // posting.
  start("watch-windows\nwait-for-broadcast status 2\nwait-for-broadcast status\nwait-for-text Hello\nquit 0\n");
  post(1);
  loop().advance(0.5);
  // Posted at 0.5 s on the script's clock. The advance after it brings the clock to 0.6 s, which
  // is when the window below becomes key.
  post(2);
  loop().advance(0.1);
  auto window = std::make_shared<platform::Window>(app.firstWindowScene());
  window->setWindowLevel(platform::WindowLevel::alert);
  auto label = std::make_shared<platform::Label>("Hello");
  label->setFrame({20, 100, 200, 30});
  window->addSubview(label);
  window->makeKeyAndVisible();
  loop().advance(0.1);

  ASSERT_TRUE(game->finished());
  EXPECT_EQ(statuses, std::vector<int>{0});
  auto out = lines();
  // Two broadcasts and one window. The game's own window gets no line here, although a launch
  // makes it key.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]["event"], "broadcast");
  EXPECT_EQ(out[0]["name"], "status");
  EXPECT_EQ(out[0]["object"], 2);
  EXPECT_NEAR(out[0]["t"].get<double>(), 0.5, 1e-6) << "the time it was posted, not when the wait saw it";
  EXPECT_EQ(out[1]["object"], 1) << "the earlier broadcast was still there for a wait without a value";
  EXPECT_EQ(out[2]["event"], "window");
  // 0.5 s and 0.1 s added up; the tolerance absorbs floating-point error in the sum.
  EXPECT_NEAR(out[2]["t"].get<double>(), 0.6, 1e-6);
  // Lists the texts of the reported window alone; the title in the game's window is not among
  // them.
  EXPECT_EQ(out[2]["texts"], Json::array({"Hello"}));
}

TEST_F(SampleGameTest, UrlsAndLifeCycleStepsReachTheAgent) {
  // No step here waits, so the whole script has run when start returns. The URL the agent turns
  // down does not stop it.
  start("open-url game://x\nopen-url other://y\nbackground\nforeground\n");
  // Each life cycle step makes two calls: background gives resign then background, foreground
  // gives foreground then active.
  EXPECT_EQ(calls, (std::vector<std::string>{"launch {}", "active", "openUrl game://x", "openUrl other://y", "resign",
                                             "background", "foreground", "active"}));
  auto out = lines();
  // The third line is the scriptDone marker, since the script has no quit.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], Json::parse(R"({"event":"openUrl","url":"game://x","handled":true})"));
  EXPECT_EQ(out[1]["handled"], false);
}

TEST_F(SampleGameTest, LaunchShowsTheGameWindowAndAsksTheAgentForOrientations) {
  Json launchInfo;
  // Observes only broadcasts sent by this application. launchInfo is declared first because the
  // callback writes to it for as long as the observer lives.
  platform::ScopedObserver seen(env->notificationCenter(), platform::Application::didFinishLaunchingNotification, &app,
                                [&](const platform::Notification& n) { launchInfo = n.userInfo; });
  Json options = {{"UIApplicationLaunchOptionsURLKey", "myapp://start"}};
  EXPECT_TRUE(controller.launch(options));
  // A second launch is refused and has no effect: the calls below show a single launch and a
  // single activation.
  EXPECT_FALSE(controller.launch(options));
  EXPECT_EQ(launchInfo, options);
  auto key = app.keyWindow();
  ASSERT_TRUE(key);
  EXPECT_EQ(key, controller.gameWindow());
  EXPECT_EQ(key->className(), kGameWindowClassName);
  ASSERT_TRUE(key->rootViewController());
  // This call is what makes the root view controller ask the agent. The launch alone does not,
  // which is why "orientations" comes last in the list below.
  EXPECT_EQ(key->rootViewController()->supportedInterfaceOrientations(), platform::orientationMaskPortrait);
  EXPECT_EQ(calls, (std::vector<std::string>{R"(launch {"UIApplicationLaunchOptionsURLKey":"myapp://start"})",
                                             "active", "orientations GameEngineWindow"}));
}

// Builds its own environment instead of using the fixture, whose constructor would already have
// replaced the default termination handler.
TEST(ApplicationExitPathTest, EndingTheAppReachesTheHandlerAfterWillTerminate) {
  testing_support::TestEnvironment env;
  auto& app = env->shared<platform::Application>();
  std::vector<std::string> order;
  platform::ScopedObserver will(env->notificationCenter(), platform::Application::willTerminateNotification, &app,
                                [&](const platform::Notification&) { order.push_back("will"); });
  app.terminate(0);  // the default handler only records: a test binary keeps running
  EXPECT_EQ(app.terminationStatus(), 0);
  app.setTerminationHandler([&](int status) { order.push_back("handler " + std::to_string(status)); });
  platform::Application::exitProcess(3);
  // The first "will" belongs to terminate(0), which ran before this handler was set; the second
  // comes from exitProcess(3), ahead of the handler. exitProcess is static and still reaches this
  // application.
  EXPECT_EQ(order, (std::vector<std::string>{"will", "will", "handler 3"}));
  EXPECT_EQ(app.terminationStatus(), 3);
}

TEST_F(SampleGameTest, BuysAndCancelsThroughTheStoreSheetAndWritesEachTransaction) {
  const std::filesystem::path bundle = dir / "GameShell.app";
  // The catalogue must be in the bundle before the script's first store step. The directory itself
  // was made by the fixture.
  std::ofstream(bundle / "StoreCatalogue.json")
      << R"({"products": [{"productId": "gems_60", "title": "60 Gems", "price": "0.99", "currency": "USD"}]})";
  std::ofstream(bundle / "StoreSettings.json") << R"({"receiptSigningKey": "k"})";
  // With the player set to "ask", a purchase waits for the store-sheet step that follows it. The
  // unknown product needs no such step, and the wait before quit gives its failure time to arrive.
  start(R"(store-knobs {"player": "ask"}
store-pay gems_60 order-1
store-sheet buy
store-pay gems_60 order-2
store-sheet cancel
store-pay no_such_product
wait 1
quit 0
)");
  loop().advance(2);
  ASSERT_TRUE(game->finished());
  EXPECT_EQ(statuses, std::vector<int>{0}) << platform::toJsonText(Json(lines()));
  std::vector<std::string> seen;
  // Condenses each transaction to its user name, state, an "id" mark and an error number, and
  // leaves out the id's value. A payment made without an order shows "-".
  for (const Json& line : lines()) {
    ASSERT_EQ(line["event"], "storeTransaction") << line;
    seen.push_back(line.value("applicationUsername", "-") + " " + std::to_string(line["state"].get<int>()) +
                   (line.contains("id") ? " id" : "") +
                   (line.contains("error") ? " error " + std::to_string(line["error"].get<int>()) : ""));
  }
  // Every payment is first reported in state 0. The bought one then reaches 1 with an id; the
  // cancelled and the unknown one reach 2 without an id, told apart by errors 2 and 5.
  EXPECT_EQ(seen, (std::vector<std::string>{"order-1 0", "order-1 1 id", "order-2 0", "order-2 2 error 2", "- 0",
                                            "- 2 error 5"}));
  EXPECT_TRUE(env->shared<platform::storekit::PaymentQueue>().transactions().empty())
      << "the game finished every transaction that ended";
}

// The payment steps against screens built like the SDK's: a channel list with a pay
// button, then the web payment's confirmation; the page is paid through the URL session.
TEST_F(SampleGameTest, PaysChoosesAChannelConfirmsAndPaysOnTheOpenedPage) {
  std::ofstream(dir / "GameShell.app" / "StoreCatalogue.json")
      << R"({"products": [{"productId": "gems_60", "title": "60 Gems", "price": "0.99", "currency": "USD"}]})";
  auto sessionOwner = std::make_unique<platform::FakeUrlSession>();
  // The environment takes ownership below, so this reference is kept to queue answers, flush the
  // session and read its requests.
  platform::FakeUrlSession& session = *sessionOwner;
  ASSERT_TRUE(env->install<platform::UrlSession>(std::move(sessionOwner)));
  // Queued before the script runs, so the answer is ready when web-pay sends its request.
  session.enqueueAnswer("http://127.0.0.1:9/pay/o-1", platform::FakeAnswer::text(303, ""));

  std::vector<std::string> taps;
  auto screen = std::make_shared<platform::Window>(app.firstWindowScene());
  screen->setWindowLevel(platform::WindowLevel::alert);
  auto alert = std::make_shared<platform::Window>(app.firstWindowScene());
  alert->setWindowLevel(platform::WindowLevel::alert);
  // The handler keeps title as a pointer, which works because each caller passes a string literal.
  // A null id leaves the button to be found by its title.
  auto addButton = [&](platform::Window& window, double y, const char* title, const char* id,
                       std::function<void()> pressed) {
    auto button = std::make_shared<platform::Button>(platform::Rect{20, y, 200, 44});
    button->setTitle(title);
    if (id) button->setAccessibilityIdentifier(id);
    button->addTarget(platform::controlEventTouchUpInside, [&taps, title, pressed](platform::Control&) {
      // Recorded before the button's action runs, so the list keeps the order of the taps whatever
      // the action shows or hides.
      taps.push_back(title);
      if (pressed) pressed();
    });
    window.addSubview(button);
  };
  addButton(*screen, 100, "Store", nullptr, {});
  addButton(*screen, 200, "Web Pay", nullptr, {});
  // Stands in for the payment screen: it closes, opens the page and brings up the confirmation.
  // web-confirm can go on only once alert is visible, and web-pay needs the page to have been
  // opened.
  addButton(*screen, 300, "Pay 0.99", SampleGame::kPayButtonId, [&] {
    screen->setHidden(true);
    app.openUrl("http://127.0.0.1:9/pay/o-1");
    alert->setHidden(false);
  });
  addButton(*alert, 100, "Not paid", SampleGame::kWebPayNotPaidButtonId, {});
  addButton(*alert, 200, "Paid", SampleGame::kWebPayPaidButtonId, [&] { alert->setHidden(true); });
  screen->setHidden(false);

  // choose-channel makes two taps, the channel and then the pay button, so the script has no step
  // of its own for "Pay 0.99".
  start(R"(buy gems_60 {"ZoneID": "7", "Extra": 1}
choose-channel Web Pay
web-confirm paid
web-pay
wait-store-empty
buy unknown_product
quit 0
)");
  // Each round moves the clock, flushes the fake session and runs what that left on the loop. The
  // bound of 100 rounds, 10 s of loop time, turns a stuck script into a failed assertion instead
  // of an endless loop.
  for (int i = 0; i < 100 && !game->finished(); ++i) {
    loop().advance(0.1);
    session.flush();
    loop().runUntilIdle();
  }
  ASSERT_TRUE(game->finished()) << platform::toJsonText(Json(lines()));
  EXPECT_EQ(statuses, std::vector<int>{0}) << platform::toJsonText(Json(lines()));
  // "Store" and "Not paid" are there as wrong choices and must stay untouched.
  EXPECT_EQ(taps, (std::vector<std::string>{"Web Pay", "Pay 0.99", "Paid"}));

  auto out = lines();
  ASSERT_EQ(out.size(), 3u) << platform::toJsonText(Json(out));
  EXPECT_EQ(out[0]["event"], "pay");
  EXPECT_EQ(out[0]["productId"], "gems_60");
  EXPECT_EQ(out[0]["amount"], 0.99);
  // The game makes up the order number, so the test reads it from the output and looks for the
  // same one in the agent's call.
  const std::string orderId = out[0]["orderId"].get<std::string>();
  EXPECT_TRUE(orderId.starts_with("game-")) << orderId;
  EXPECT_EQ(out[1], Json({{"event", "webPay"}, {"url", "http://127.0.0.1:9/pay/o-1"}, {"status", 303}}));
  EXPECT_EQ(out[2]["amount"], 0) << "a product the catalogue lacks is asked for without a price";
  EXPECT_NE(out[2]["orderId"], orderId) << "every buy is a new game order";

  std::vector<std::string> pays;
  for (const auto& call : calls)
    if (call.starts_with("pay ")) pays.push_back(call);
  ASSERT_EQ(pays.size(), 2u);
  // ProductDesc is the catalogue's title, ZoneID and Extra come from the script, and the role
  // fields are filled in by the game. Both sides go through toJsonText, so the texts compare
  // equal.
  EXPECT_EQ(pays[0], "pay " +
                         platform::toJsonText(Json{{"ProductDesc", "60 Gems"}, {"ZoneID", "7"}, {"RoleID", "role-1"},
                                                   {"RoleName", "Hero"}, {"RoleLevel", "1"}, {"Extra", 1}}) +
                         "|" + orderId + "|gems_60|0.99");
  // Opening the page sends nothing through the session; the one request is the POST made by
  // web-pay.
  ASSERT_EQ(session.requestCount(), 1u);
  EXPECT_EQ(session.requests()[0].method, "POST");
}

TEST_F(SampleGameTest, PaymentStepsFailTheScriptWhenTheirScreenNeverComes) {
  // No confirmation window exists, so the step waits out its whole 1 s limit; the advance to 1.1 s
  // passes it.
  start("timeout 1\nweb-confirm not-paid\n");
  loop().advance(1.1);
  ASSERT_TRUE(game->finished());
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0]["message"], "the web payment's confirmation did not happen within 1 s");
  EXPECT_EQ(statuses, std::vector<int>{SampleGame::kScriptFailedStatus});
}

TEST_F(SampleGameTest, PayingOnAPageFailsTheScriptWhenNoPageWasOpened) {
  // Fails inside start, without any clock time passing: a page that was never opened is not waited
  // for.
  start("web-pay\n");
  ASSERT_TRUE(game->finished());
  EXPECT_EQ(lines()[0]["message"], "no page was opened to pay on");
}

}  // namespace
}  // namespace host

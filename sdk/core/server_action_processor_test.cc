/*
 * Runs wire-form action lists through the same model parsing and runActions call, then checks what
 * reached the screens, alerts, message channel, opened addresses and terminations that the fixture
 * records. Immediate effects are checked straight after run(); the delayed alerts need the test to
 * move the clock with advance(). Alerts are then closed with pressAlertButton to follow what their
 * buttons do.
 */
#include "sdk/core/server_action_processor.h"

#include <gtest/gtest.h>

#include "sdk/core/core_test_fixture.h"
#include "sdk/base/model.h"
#include "sdk/base/server_action.h"

namespace sdk {
namespace {

using platform::Json;

class ServerActionProcessorTest : public testing::CoreFixture {
 protected:
  // The wire form of an action of the kind named by a string-table entry.
  Json action(const std::string& kindName, Json fields = Json::object()) {
    // Field names are translated through the string table's key map, and a name the map lacks is
    // used as it stands. The tests can so write "url" or "forced" whatever the wire calls them.
    Json keys = strings().serverActionKeyMap();
    auto key = [&](const char* field) { return keys.value(field, std::string(field)); };
    Json wire = Json::object();
    wire[key("typeName")] = kindName;
    for (auto& [name, value] : fields.items()) wire[key(name.c_str())] = value;
    return wire;
  }
  // Settling does not use up the alert delay: a list with a notice or an update prompt still needs
  // advance() before its alert shows.
  void run(const Json& wireList, std::function<void()> completion = {}) {
    ServerActionProcessor::runActions(fromArray<ServerAction>(wireList), 0, std::move(completion));
    settle();
  }
};

TEST_F(ServerActionProcessorTest, EveryKindRunsItsHandlerAndTheListContinuesPastUnknownOnes) {
  bool done = false;
  // Unknown kinds come first and in the middle, so a handler that stopped the list there would
  // lose the popup, the phone binding or the channel.
  run(Json::array({action("no-such-kind"), action(strings().actionLogOnlyName(), {{"message", "hello"}}),
                   action(strings().actionKind5Name()), action(strings().actionKind7Name()),
                   action(strings().actionPopupName(), {{"url", "https://pages.example/popup"}}),
                   action(strings().phoneKey(), {{"forced", true}}), action(strings().actionChannelName())}),
      [&] { done = true; });
  EXPECT_TRUE(done) << "the completion follows at once: no handler waits";
  // These are screen kinds, not action codes: the popup (action 4) opens screen 6, and the phone
  // binding (action 6) opens screen 2.
  ASSERT_EQ(screenKinds(), (std::vector<int>{6, 2}));
  EXPECT_EQ(jsonParams(screens()[0]), "https://pages.example/popup");
  // The forced flag arrives as 1, and the absent second argument of openPhoneBinding as an empty
  // text.
  EXPECT_EQ(jsonParams(screens()[1]), Json::array({1, ""}));
  EXPECT_EQ(channel().recorder.callNames(), std::vector<std::string>{"connect"});
  EXPECT_NE(log->all().find("hello"), std::string::npos);
  EXPECT_FALSE(state().sdkDisabled());
}

TEST_F(ServerActionProcessorTest, AnEmptyOrMissingListCompletesAtOnce) {
  // Covers an empty array, a null, a value that is no array, and an array whose entries are no
  // objects. None may open a screen or hold back the completion.
  for (const Json& list : {Json::array(), Json(), Json("not a list"), Json::array({42, "x", nullptr})}) {
    bool done = false;
    run(list, [&] { done = true; });
    EXPECT_TRUE(done) << list.dump();
  }
  EXPECT_TRUE(screens().empty());
  run(Json::array());  // no completion at all: nothing to call
}

TEST_F(ServerActionProcessorTest, ForcedUpdateThenPopupShowsThePopupFirstAndThePromptHalfASecondLater) {
  run(Json::array({action(strings().actionUpdateName(),
                          {{"message", "Please update"}, {"url", "https://store.example/app"}, {"forced", true}}),
                   action(strings().actionPopupName(), {{"url", "https://pages.example/news"}})}));
  EXPECT_EQ(screenKinds(), std::vector<int>{6});
  EXPECT_TRUE(alerts().empty());
  // 0.499 + 0.001 reaches exactly 0.5 s, so both sides of the delay are checked.
  advance(0.499);
  EXPECT_TRUE(alerts().empty()) << "not before half a second";
  advance(0.001);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().updatePromptTitle());
  EXPECT_EQ(messageOf(*alerts()[0]), "Please update");
  ASSERT_EQ(alerts()[0]->buttons().size(), 1u) << "a forced prompt has no later button";

  // The update button opens the address and brings the prompt back.
  pressAlertButton(0);
  EXPECT_EQ(app.openedUrls(), std::vector<std::string>{"https://store.example/app"});
  // There is no advance() after the press, so this counts on pressAlertButton letting the repeat
  // delay pass.
  ASSERT_EQ(alerts().size(), 1u) << "the prompt shows again";
  EXPECT_EQ(titleOf(*alerts()[0]), texts().updatePromptTitle());
}

TEST_F(ServerActionProcessorTest, AnUpdatePromptThatIsNotForcedGoesForGoodWithItsLaterButton) {
  run(Json::array({action(strings().actionUpdateName(), {{"message", "New version"}, {"url", "https://s.example"}})}));
  advance(0.5);
  ASSERT_EQ(alerts().size(), 1u);
  ASSERT_EQ(alerts()[0]->buttons().size(), 2u);
  pressAlertButton(1);
  // Four times the alert delay: a prompt scheduled again by mistake would have shown by now.
  advance(2.0);
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(app.openedUrls().empty());
}

TEST_F(ServerActionProcessorTest, NoticeThenQuitEndsThroughTheApplicationWithStatusZero) {
  run(Json::array({action(strings().actionNoticeAndQuitName(), {{"message", "Maintenance"}})}));
  advance(0.5);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(titleOf(*alerts()[0]), texts().tipAlertTitle());
  EXPECT_EQ(messageOf(*alerts()[0]), "Maintenance");
  EXPECT_TRUE(terminations.empty()) << "only closing the notice ends the app";
  pressAlertButton(0);
  EXPECT_EQ(terminations, std::vector<int>{0});
  EXPECT_EQ(app.terminationStatus(), 0);
}

TEST_F(ServerActionProcessorTest, DisableSilencesTheFacadeDropsTheDelegateAndShowsABlockingPage) {
  run(Json::array({action(strings().actionDisableName(), {{"url", "https://pages.example/closed"}})}));
  EXPECT_TRUE(state().sdkDisabled());
  EXPECT_EQ(core().delegate(), nullptr);
  ASSERT_EQ(screens().size(), 1u);
  EXPECT_TRUE(screens()[0].detached);
  EXPECT_EQ(screens()[0].kind, ScreenKind::webPopup);
  EXPECT_EQ(jsonParams(screens()[0]), "https://pages.example/closed");

  // The gated operations now do nothing at all.
  state().setInitStatus(2);
  // With the start-up status at 2, login() is not merely held back until start-up ends; the
  // disabled flag alone has to stop it.
  SdkFacade::login();
  SdkFacade::pay("o", "p", "1.00", "d", "z", "o", "r", "n", "1");
  SdkFacade::reportRole("z", "zn", "r", "n", "1", Json::object());
  SdkFacade::logout();
  settle();
  // Status 1 would mean a login had been asked for.
  EXPECT_EQ(state().loginStatus(), 0u);
  EXPECT_TRUE(payments().recorder.calls().empty());
  // Nobody is logged in, so an ungated pay() would have answered didFinishPayment(false). The
  // delegate was dropped as well, which is why the payments and the login status are checked too.
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_TRUE(alerts().empty());
}

TEST_F(ServerActionProcessorTest, ActionsWithoutTheirAddressesDoNotOpenEmptyPages) {
  // The notice follows the disable action on purpose: a disabled SDK still shows it and still ends
  // the process.
  run(Json::array({action(strings().actionPopupName()), action(strings().actionDisableName()),
                   action(strings().actionNoticeAndQuitName())}));
  EXPECT_TRUE(screens().empty());
  EXPECT_TRUE(state().sdkDisabled()) << "disabling does not depend on the page";
  advance(0.5);
  ASSERT_EQ(alerts().size(), 1u) << "a notice without a message still shows, and can be closed";
  pressAlertButton(0);
  EXPECT_EQ(terminations, std::vector<int>{0});
}

}  // namespace
}  // namespace sdk

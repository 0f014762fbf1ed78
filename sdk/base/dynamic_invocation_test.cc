/*
 * Drives invoke(), which runs an operation by its selector text on a class or an object, against a
 * sample adapter whose static table maps selectors to C++ functions. The fixture registers that
 * table in a test environment and collects log output in a vector, so tests can check the returned
 * value and the exact records together. A call that runs gives a filled optional, even for a void
 * operation, while a failed one gives an empty optional. The shared adapter outlives each test, so
 * its events must be cleared before they are counted.
 */
#include "sdk/base/dynamic_invocation.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sdk/base/core_hooks.h"
#include "tests/support/test_environment.h"

namespace sdk {
namespace {

using platform::Json;

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Presenter {
  std::string name;
};

class SampleAdapter : public DynamicObject {
 public:
  static std::string version() { return "1.2.0"; }
  // The instance is a function-local static, so whatever a test records in it is still there for
  // later tests in the same process.
  static std::shared_ptr<SampleAdapter> shared() {
    static auto instance = std::make_shared<SampleAdapter>();
    return instance;
  }

  void logEvent(std::string name, const Json& values) { events.push_back({std::move(name), values}); }
  // Calls the completion without testing it, so it needs a non-empty function; an empty
  // std::function would throw std::bad_function_call.
  void signIn(std::function<void(std::string, std::string)> completion) { completion("u1", "tok"); }
  // The plain and the optional string let a test tell the two null conversions apart: "" for the
  // first, nullopt for the second. The callback may be empty, hence the check before calling it.
  void start(std::string token, std::optional<std::string> second, std::function<void(std::string)> callback) {
    startToken = token;
    startSecond = second;
    if (callback) callback("value-" + token);
  }
  bool isReady() const { return true; }
  int count() const { return static_cast<int>(events.size()); }
  double price(double amount, int quantity) const { return amount * quantity; }
  Rect frame() const { return Rect{1, 2, 3, 4}; }
  std::string present(std::shared_ptr<Presenter> presenter) { return presenter ? presenter->name : "none"; }
  void fail() { throw std::runtime_error("adapter failed"); }

  // The table is built once and keeps one address, which the registry test compares by pointer.
  // Each colon in a selector stands for one parameter, so "start:second:callback:" takes three and
  // "count" none.
  static const DynamicClass& describe() {
    static const DynamicClass cls(
        "SampleAdapter",
        {classMethod("version", &SampleAdapter::version), classMethod("shared", &SampleAdapter::shared),
         classMethod("sum:with:", [](int a, int b) { return a + b; }),
         method("logEvent:withValues:", &SampleAdapter::logEvent), method("signIn:", &SampleAdapter::signIn),
         method("start:second:callback:", &SampleAdapter::start), method("isReady", &SampleAdapter::isReady),
         method("count", &SampleAdapter::count), method("price:quantity:", &SampleAdapter::price),
         method("frame", &SampleAdapter::frame), method("present:", &SampleAdapter::present),
         method("fail", &SampleAdapter::fail)});
    return cls;
  }
  const DynamicClass& dynamicClass() const override { return describe(); }

  std::vector<std::pair<std::string, Json>> events;
  std::optional<std::string> startToken;
  std::optional<std::string> startSecond;
};

// Answers no selector itself, so every call takes the class's instance-operation path.
class ForwardingAdapter : public SampleAdapter {
 public:
  // dynamicClass() is inherited unchanged, so the class that gets searched, and named in the log,
  // is still SampleAdapter.
  const DynamicMethod* methodFor(std::string_view) const override { return nullptr; }
};

struct LogRecord {
  unsigned level;
  std::string entry;
  std::vector<Json> args;
  bool operator==(const LogRecord&) const = default;
};

// Lets GoogleTest print records readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const LogRecord& r) {
  out << r.level << " " << r.entry;
  for (const Json& a : r.args) out << " " << a.dump();
  return out;
}

class InvokeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The entry arrives as a string_view and is copied, since the record is read after the logging
    // call has returned. The check on the function name pins that records come from invoke itself.
    env_->shared<CoreHooks>().setLogSink([this](unsigned level, const char* file, const char* function, int line,
                                               std::string_view entry, std::vector<Json> args) {
      EXPECT_NE(file, nullptr);
      EXPECT_STREQ(function, "invoke");
      EXPECT_GT(line, 0);
      log_.push_back({level, std::string(entry), std::move(args)});
    });
    // This takes the name "SampleAdapter" for the whole test, so registering it again later is
    // refused.
    registry().registerClass(SampleAdapter::describe());
  }
  ClassRegistry& registry() { return env_->shared<ClassRegistry>(); }
  // The records after the one every call writes first.
  std::vector<LogRecord> failures() const {
    std::vector<LogRecord> rest;
    for (const LogRecord& r : log_)
      if (r.entry != "invokeLogFormat") rest.push_back(r);
    return rest;
  }

  testing_support::TestEnvironment env_;
  std::vector<LogRecord> log_;
};

TEST_F(InvokeTest, CallsClassLevelOperationsFoundByName) {
  const DynamicClass* cls = registry().find("SampleAdapter");
  ASSERT_NE(cls, nullptr);
  // The class is passed by pointer here and by reference below; invoke takes both.
  auto version = invoke(cls, "version");
  ASSERT_TRUE(version && version->json());
  EXPECT_EQ(*version->json(), "1.2.0");
  auto sum = invoke(*cls, "sum:with:", 2, 3);
  ASSERT_TRUE(sum && sum->json());
  EXPECT_EQ(*sum->json(), 5);
  // The opening record carries the class name and the selector but not the call's arguments.
  EXPECT_EQ(log_.front(), (LogRecord{7, "invokeLogFormat", {"SampleAdapter", "version"}}));
  EXPECT_TRUE(failures().empty());
}

TEST_F(InvokeTest, ASharedInstanceBecomesTheTargetOfInstanceOperations) {
  auto shared = invoke(registry().find("SampleAdapter"), "shared");
  ASSERT_TRUE(shared);
  ASSERT_EQ(shared->kind(), InvokeValue::Kind::object);
  // Drops events left by earlier users of the shared instance, so the size check below counts this
  // call alone.
  SampleAdapter::shared()->events.clear();
  auto result = invoke(*shared, "logEvent:withValues:", "af_login", Json{{"af_customer_user_id", "42"}});
  ASSERT_TRUE(result);
  // A void operation gives a present value that is null, which differs from the empty optional of
  // a failure.
  EXPECT_TRUE(result->isNull());  // void
  ASSERT_EQ(SampleAdapter::shared()->events.size(), 1u);
  EXPECT_EQ(SampleAdapter::shared()->events[0].first, "af_login");
  EXPECT_EQ(SampleAdapter::shared()->events[0].second, (Json{{"af_customer_user_id", "42"}}));
}

TEST_F(InvokeTest, ResultsKeepTheirKind) {
  auto adapter = std::make_shared<SampleAdapter>();
  auto ready = invoke(adapter, "isReady");
  ASSERT_TRUE(ready && ready->json());
  EXPECT_TRUE(ready->json()->is_boolean());
  EXPECT_EQ(*ready->json(), true);
  auto count = invoke(adapter, "count");
  ASSERT_TRUE(count && count->json());
  EXPECT_TRUE(count->json()->is_number_integer());
  auto price = invoke(adapter, "price:quantity:", 2.5, 3);
  ASSERT_TRUE(price && price->json());
  EXPECT_EQ(*price->json(), 7.5);
  auto frame = invoke(adapter, "frame");
  // A struct comes back held under its own C++ type and is read with held<Rect>(), not json().
  ASSERT_TRUE(frame && frame->held<Rect>());
  EXPECT_EQ(*frame->held<Rect>(), (Rect{1, 2, 3, 4}));
}

TEST_F(InvokeTest, NullArgumentsArriveAsTheParametersEmptyValues) {
  auto adapter = std::make_shared<SampleAdapter>();
  std::string reported;
  auto callback = InvokeValue::block<void(std::string)>([&](std::string value) { reported = value; });
  ASSERT_TRUE(invoke(adapter, "start:second:callback:", "tok", nullptr, callback));
  EXPECT_EQ(adapter->startToken, "tok");
  EXPECT_EQ(adapter->startSecond, std::nullopt);
  EXPECT_EQ(reported, "value-tok");

  // The null callback arrives as an empty function, which start() skips, so the call still
  // succeeds.
  ASSERT_TRUE(invoke(adapter, "start:second:callback:", nullptr, "two", nullptr));
  EXPECT_EQ(adapter->startToken, "");
  EXPECT_EQ(adapter->startSecond, "two");

  std::pair<std::string, std::string> signedIn;
  auto completion = InvokeValue::block<void(std::string, std::string)>(
      [&](std::string user, std::string token) { signedIn = {user, token}; });
  ASSERT_TRUE(invoke(adapter, "signIn:", completion));
  EXPECT_EQ(signedIn, (std::pair<std::string, std::string>{"u1", "tok"}));

  auto presenter = std::make_shared<Presenter>(Presenter{"root"});
  // holding() wraps the shared_ptr so that it matches the parameter type; a null argument below
  // becomes an empty pointer, and present() answers "none".
  auto shown = invoke(adapter, "present:", InvokeValue::holding(presenter));
  ASSERT_TRUE(shown && shown->json());
  EXPECT_EQ(*shown->json(), "root");
  shown = invoke(adapter, "present:", nullptr);
  ASSERT_TRUE(shown && shown->json());
  EXPECT_EQ(*shown->json(), "none");
}

TEST_F(InvokeTest, AWrongArgumentCountReturnsNullAndLogsBothCounts) {
  auto adapter = std::make_shared<SampleAdapter>();
  EXPECT_FALSE(invoke(adapter, "present:", nullptr, "extra"));
  // A vector of InvokeValue is the argument list itself, so one element means one argument. The
  // log gives the expected count first, then the received one: 2, 1.
  EXPECT_FALSE(invoke(adapter, "logEvent:withValues:", std::vector<InvokeValue>{"only"}));
  EXPECT_EQ(failures(), (std::vector<LogRecord>{
                            {1, "invokeArgumentCountLogFormat", {"SampleAdapter", "present:", 1, 2}},
                            {1, "invokeArgumentCountLogFormat", {"SampleAdapter", "logEvent:withValues:", 2, 1}},
                        }));
}

TEST_F(InvokeTest, AMissingOperationIsLookedForOnTheClassThenReportedMissing) {
  auto adapter = std::make_shared<SampleAdapter>();
  EXPECT_FALSE(invoke(adapter, "missing:", 1));
  // The level 7 record marks the object's own lookup failing, the level 1 record the class lookup
  // failing after it.
  EXPECT_EQ(failures(), (std::vector<LogRecord>{
                            {7, "invokeNoSignatureLogFormat", {"SampleAdapter", "missing:"}},
                            {1, "invokeNoMethodLogFormat", {"SampleAdapter", "missing:"}},
                        }));
}

TEST_F(InvokeTest, AnObjectThatAnswersNothingItselfRunsItsClassesInstanceOperation) {
  auto adapter = std::make_shared<ForwardingAdapter>();
  auto count = invoke(adapter, "count");
  ASSERT_TRUE(count && count->json());
  EXPECT_EQ(*count->json(), 0);
  // The first lookup fails as for a missing selector, but no level 1 record follows because the
  // class supplies the operation.
  EXPECT_EQ(failures(), (std::vector<LogRecord>{{7, "invokeNoSignatureLogFormat", {"SampleAdapter", "count"}}}));
}

TEST_F(InvokeTest, AnInstanceOperationCannotRunOnTheClass) {
  // "count" is in the table as method(), not classMethod(), so it needs an instance.
  EXPECT_FALSE(invoke(SampleAdapter::describe(), "count"));
  EXPECT_EQ(failures().back(), (LogRecord{1, "invokeNoMethodLogFormat", {"SampleAdapter", "count"}}));
}

// The trailing 0 in the type records is the index of the rejected argument, the first in all three
// calls. For "fail", the exception stays inside invoke and its what() text is logged instead.
TEST_F(InvokeTest, ArgumentsOfTheWrongKindAndThrowingOperationsReturnNull) {
  auto adapter = std::make_shared<SampleAdapter>();
  EXPECT_FALSE(invoke(adapter, "logEvent:withValues:", 42, Json::object()));
  EXPECT_FALSE(invoke(adapter, "present:", "text"));
  EXPECT_FALSE(invoke(adapter, "signIn:", InvokeValue::block<void(bool)>([](bool) {})));
  EXPECT_FALSE(invoke(adapter, "fail"));
  // Still empty because the bad argument is rejected before logEvent() runs.
  EXPECT_TRUE(adapter->events.empty());
  EXPECT_EQ(failures(), (std::vector<LogRecord>{
                            {1, "invokeArgumentTypeLogFormat", {"SampleAdapter", "logEvent:withValues:", 0}},
                            {1, "invokeArgumentTypeLogFormat", {"SampleAdapter", "present:", 0}},
                            {1, "invokeArgumentTypeLogFormat", {"SampleAdapter", "signIn:", 0}},
                            {1, "invokeExceptionLogFormat", {"SampleAdapter", "fail", "adapter failed"}},
                        }));
}

// Without a usable target, invoke returns before writing even its opening record, so the whole log
// is checked rather than failures().
TEST_F(InvokeTest, NoTargetDoesNothing) {
  EXPECT_FALSE(invoke(registry().find("AbsentAdapter"), "version"));
  EXPECT_FALSE(invoke(nullptr, "version"));
  EXPECT_FALSE(invoke(InvokeValue("not an object"), "version"));
  EXPECT_TRUE(log_.empty());
}

TEST_F(InvokeTest, TheRegistryKeepsTheFirstClassOfEachName) {
  EXPECT_FALSE(registry().registerClass(SampleAdapter::describe()));
  // find() returns the very address that was registered, so a class handed to the registry has to
  // outlive it, hence the static.
  static const DynamicClass other("SampleAdapter", {});
  EXPECT_FALSE(registry().registerClass(other));
  EXPECT_EQ(registry().find("SampleAdapter"), &SampleAdapter::describe());
  EXPECT_TRUE(registry().unregisterClass("SampleAdapter"));
  EXPECT_FALSE(registry().unregisterClass("SampleAdapter"));
  EXPECT_EQ(registry().find("SampleAdapter"), nullptr);
}

// Uses no fixture, so no environment is set up. The first assertion also stops the test if an
// earlier one left its environment installed.
TEST(InvokeWithoutEnvironment, WorksAndLogsNothing) {
  ASSERT_EQ(platform::Environment::current(), nullptr);
  auto version = invoke(SampleAdapter::describe(), "version");
  ASSERT_TRUE(version && version->json());
  EXPECT_EQ(*version->json(), "1.2.0");
}

}  // namespace
}  // namespace sdk

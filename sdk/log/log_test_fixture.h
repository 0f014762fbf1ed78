#pragma once
// Test-only: a string-table dictionary with every logger text set to a short, distinct
// value, and a fresh test environment whose logger uses it.

#include <memory>

#include "platform/foundation/json.h"
#include "sdk/log/logger.h"
#include "tests/support/test_environment.h"

namespace sdk::testing {

inline platform::Json logTestStrings() {
  return platform::Json{
      {"logLevelMark1", "E"},
      {"logLevelMark3", "W"},
      {"logLevelMark7", "I"},
      {"logLevelMark15", "D"},
      {"logLevelMark31", "C"},
      {"logLevelMarkAll", "A"},
      {"logConsoleLineFormat", "%@ %@ %@"},
      {"logFileLineFormat", "%@ %@ %@:%lu %@"},
      {"logLineDateFormat", "yyyy-MM-dd HH:mm:ss.SSS"},
      {"logFileNameDateFormat", "yyyy-MM-dd'.log'"},
      {"logQueueLabelFormat", "test.log.%@"},
      {"logFileHeaderFormat", "== %@ =="},
      {"prettyNilText", "nil"},
      {"prettyCountFormat", "%lu items"},
      {"prettyEmptyText", "(empty)"},
      {"prettyEllipsisText", "..."},
      {"prettyDateFormat", "yyyy-MM-dd HH:mm"},
      {"prettyDataFormat", "<%lu bytes>"},
      {"prettyResponseTextLabel", "Text:"},
      {"prettyResponseLengthFormat", "Text (%lu):"},
      {"prettyResponseBinaryFormat", "<binary %lu>"},
      {"prettyNoErrorText", "no error"},
      {"prettyErrorCodeLabel", "Code:"},
      {"prettyErrorDescriptionLabel", "Description:"},
      {"prettyErrorUserInfoLabel", "Info:"},
  };
}

// A test environment (virtual time, fresh container) whose logger reads logTestStrings()
// plus `extra` members.
class LogTestEnvironment {
 public:
  explicit LogTestEnvironment(const platform::Json& extra = platform::Json::object()) {
    platform::Json strings = logTestStrings();
    for (auto it = extra.begin(); it != extra.end(); ++it) strings[it.key()] = it.value();
    logger().useStringTable(strings);
  }
  platform::Environment& env() { return test_.env(); }
  Logger& logger() { return test_.env().shared<Logger>(); }
  testing_support::TestEnvironment& test() { return test_; }

 private:
  testing_support::TestEnvironment test_;
};

}  // namespace sdk::testing

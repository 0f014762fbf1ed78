/*
 * Checks how the locale readers turn an environment's raw settings into cleaned values with
 * fallbacks, and how a language tag is cut down to its lower-case language part.
 */
#include "platform/foundation/locale.h"

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/time_zone.h"
#include "tests/support/test_environment.h"

namespace platform {
namespace {

TEST(LocaleTest, ReadsTheEnvironmentsSettings) {
  testing_support::TestEnvironmentOptions options;
  // The empty entry must vanish from the result while the others keep their order.
  options.locale.preferredLanguages = {"ru-RU", "", "en-US"};
  options.locale.region = "ru";
  options.locale.timeZone = "Europe/Moscow";
  testing_support::TestEnvironment env(options);
  EXPECT_EQ(preferredLanguages(env.env()), (std::vector<std::string>{"ru-RU", "en-US"}));
  EXPECT_EQ(regionCode(env.env()), "RU");
  EXPECT_EQ(timeZoneName(env.env()), "Europe/Moscow");
  // Three hours ahead of UTC: 3 * 3600 = 10800 seconds.
  EXPECT_EQ(deviceTimeZone(env.env())->offsetAt(1700000000), 10800);

  // Replaces the settings in the same environment, so the readers must not keep earlier answers.
  env->setLocale(LocaleSettings{{}, "", "Bad/Zone"});
  EXPECT_EQ(preferredLanguages(env.env()), (std::vector<std::string>{"en"}));
  EXPECT_EQ(regionCode(env.env()), "");
  EXPECT_EQ(timeZoneName(env.env()), "UTC");
}

TEST(LocaleTest, LanguageCode) {
  EXPECT_EQ(languageCode("zh-Hans-CN"), "zh");
  EXPECT_EQ(languageCode("en_US"), "en");
  EXPECT_EQ(languageCode("RU"), "ru");
  EXPECT_EQ(languageCode(""), "");
}

}  // namespace
}  // namespace platform

#pragma once
// A test fixture for the toolkit: a fresh environment on virtual time with its
// application (a notched phone in portrait, active, one window scene).

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/testing/ui_driver.h"
#include "tests/support/test_environment.h"

namespace platform {

class UikitTest : public ::testing::Test {
 protected:
  testing_support::TestEnvironment testEnv;
  Environment& env = testEnv.env();
  Application& app = env.shared<Application>();
  UiDriver ui{app};

  RunLoop& loop() { return env.mainLoop(); }
  NotificationCenter& center() { return env.notificationCenter(); }
};

}  // namespace platform

#pragma once
// What the screens ask about the device: whether it is a tablet, whether the screen has
// insets (a notch, rounded corners) the layout must keep clear of, and plain colour
// images for button backgrounds. Main thread.

#include "platform/foundation/color.h"
#include "platform/uikit/image.h"

namespace platform {
class Environment;
}

namespace sdk {

// The device's idiom is the tablet one. Read once per environment and device, and kept
// (a device keeps its idiom), so each test's environment, and a test that switches the
// device profile, reads the device in use. False without an environment.
bool isPad();
bool isPad(platform::Environment& env);

// On a phone: the current key window's safe-area insets (the device's own when no
// window is key) have left > 0, right > 0 or top > 20. False on every other idiom and
// without an environment.
bool hasScreenInsets();

// An image of 1 × 1 point filled with the colour, at the screen's scale.
platform::ImagePtr solidImage(const platform::Color& color);

}  // namespace sdk

#pragma once
// The device the application runs on: screen size and scale, safe-area insets, idiom,
// orientation and system version. Presets stand for the device families the SDK meets.

#include <string>

#include "platform/uikit/geometry.h"

namespace platform {

enum class UserInterfaceIdiom { phone, pad };

enum class InterfaceOrientation { unknown, portrait, portraitUpsideDown, landscapeLeft, landscapeRight };
bool isLandscape(InterfaceOrientation orientation);
bool isPortrait(InterfaceOrientation orientation);

struct DeviceProfile {
  std::string name;
  Size screenSize;  // points, in the current orientation
  double scale = 3;
  EdgeInsets safeAreaInsets;
  UserInterfaceIdiom idiom = UserInterfaceIdiom::phone;
  InterfaceOrientation orientation = InterfaceOrientation::portrait;
  std::string systemVersion = "17.0";

  // A phone with a notch, upright: 390 × 844 at 3×, insets 47/0/34/0 (the default).
  static DeviceProfile notchedPhonePortrait();
  // The same phone turned to landscape right: 844 × 390, insets 0/47/21/47.
  static DeviceProfile notchedPhoneLandscape();
  // A phone with a home button: 375 × 667 at 2×, a 20-point status bar on top.
  static DeviceProfile phoneWithoutNotch();
  // A tablet, upright: 820 × 1180 at 2×, insets 24/0/20/0.
  static DeviceProfile tablet();

  Rect screenBounds() const { return {0, 0, screenSize.width, screenSize.height}; }
  // The leading number of the system version ("16.4" → 16); 0 when it has none.
  int systemMajorVersion() const;
  bool systemVersionAtLeast(int major, int minor = 0) const;
  // Where the on-screen keyboard ends up when it is shown, in screen coordinates.
  Rect keyboardFrame() const;

  bool operator==(const DeviceProfile&) const = default;
};

}  // namespace platform

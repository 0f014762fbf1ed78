/*
 * Builds preset device descriptions and answers questions derived from them. Each preset starts
 * from the struct's defaults and overrides what differs, so fields it leaves alone stay phone,
 * portrait and 17.0. The keyboard frame is computed on each call from idiom, bottom inset,
 * orientation and screen size, so those four must agree with one another.
 */
#include "platform/uikit/device_profile.h"

#include <cstdlib>

namespace platform {

bool isLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::landscapeLeft || o == InterfaceOrientation::landscapeRight;
}

bool isPortrait(InterfaceOrientation o) {
  return o == InterfaceOrientation::portrait || o == InterfaceOrientation::portraitUpsideDown;
}

DeviceProfile DeviceProfile::notchedPhonePortrait() {
  DeviceProfile p;
  p.name = "notched phone, portrait";
  p.screenSize = {390, 844};
  p.scale = 3;
  p.safeAreaInsets = {47, 0, 34, 0};
  return p;
}

DeviceProfile DeviceProfile::notchedPhoneLandscape() {
  DeviceProfile p;
  p.name = "notched phone, landscape";
  p.screenSize = {844, 390};
  p.scale = 3;
  p.safeAreaInsets = {0, 47, 21, 47};
  // Needed besides the swapped size: keyboardFrame() reads the orientation, not the proportions of
  // the screen.
  p.orientation = InterfaceOrientation::landscapeRight;
  return p;
}

DeviceProfile DeviceProfile::phoneWithoutNotch() {
  DeviceProfile p;
  p.name = "phone without notch";
  p.screenSize = {375, 667};
  p.scale = 2;
  p.safeAreaInsets = {20, 0, 0, 0};
  return p;
}

DeviceProfile DeviceProfile::tablet() {
  DeviceProfile p;
  p.name = "tablet";
  p.screenSize = {820, 1180};
  p.scale = 2;
  p.safeAreaInsets = {24, 0, 20, 0};
  p.idiom = UserInterfaceIdiom::pad;
  return p;
}

int DeviceProfile::systemMajorVersion() const { return std::atoi(systemVersion.c_str()); }

bool DeviceProfile::systemVersionAtLeast(int major, int minor) const {
  int maj = 0, min = 0;
  const char* s = systemVersion.c_str();
  char* end = nullptr;
  maj = static_cast<int>(std::strtol(s, &end, 10));
  // Without a dot the minor stays 0, so "17" satisfies 17.0 but not 17.1; "16.4" gives 16 and 4.
  if (end && *end == '.') min = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  return maj > major || (maj == major && min >= minor);
}

Rect DeviceProfile::keyboardFrame() const {
  bool landscape = isLandscape(orientation);
  double height;
  if (idiom == UserInterfaceIdiom::pad) {
    height = landscape ? 405 : 320;
  } else if (safeAreaInsets.bottom > 0) {
    height = landscape ? 209 : 336;
  } else {
    height = landscape ? 162 : 216;
  }
  // Anchored to the bottom edge: the upright notched phone gives y = 844 - 336 = 508.
  return {0, screenSize.height - height, screenSize.width, height};
}

}  // namespace platform

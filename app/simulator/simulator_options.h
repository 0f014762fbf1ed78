#pragma once
// What the simulator takes from its command line: the device it shows, the window's
// zoom, where screenshots go, and a file it keeps up to date with the views on screen.
// Its own arguments are taken out; the rest go on to the engine (--game-script,
// --language, ...).
//
//   --device=NAME         notched-phone (default), button-phone or tablet
//   --orientation=WHICH   portrait (default) or landscape
//   --zoom=N              window pixels per point, 0.5 to 4 (default 1)
//   --screenshot-dir=DIR  where F12 saves screenshots (default: the working folder)
//   --screenshot-reference  F12 also saves the renderer's own picture of the same
//                         moment beside each screenshot (NAME.renderer.png)
//   --views-out=PATH      rewrites PATH (JSON) with the visible views, their texts and
//                         frames in window pixels whenever the picture changes
//   --no-overlays         leaves out the status bar, notch, home indicator and keyboard

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/device_profile.h"

namespace simulator {

enum class DeviceKind { notchedPhone, buttonPhone, tablet };

struct SimulatorOptions {
  DeviceKind device = DeviceKind::notchedPhone;
  bool landscape = false;
  double zoom = 1;
  std::filesystem::path screenshotDir;
  bool screenshotReference = false;
  std::filesystem::path viewsOut;
  bool overlays = true;
  // The arguments that are not the simulator's, program name first, in their order.
  std::vector<std::string> engineArgs;

  // nullopt, with the reason in `error`, for an unknown device or orientation, a zoom
  // out of range, or one of the simulator's options without its value.
  static std::optional<SimulatorOptions> parse(int argc, const char* const* argv, std::string* error = nullptr);
  // The simulator's own arguments for the current state (device, orientation, zoom...),
  // for a relaunch.
  std::vector<std::string> ownArgs() const;
};

const char* deviceName(DeviceKind kind);
std::optional<DeviceKind> deviceNamed(const std::string& name);
// The device's profile upright or turned to landscape.
platform::DeviceProfile deviceProfile(DeviceKind kind, bool landscape);
DeviceKind nextDevice(DeviceKind kind);

}  // namespace simulator

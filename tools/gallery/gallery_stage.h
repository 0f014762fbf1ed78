#pragma once
// One picture of the gallery: a fresh world (a temporary container, virtual time, the
// built app bundle's resources, the device's language, a notched phone turned into the
// shot's device, a plain game window), one screen of the SDK opened through the real
// controllers the way the SDK or the player opens it, every animation run to its end,
// then the screen drawn to PNG and its views checked for fit and contrast.
//
// Every shot gets its own world, so no screen leaves anything behind for the next.
// Main thread; one shot at a time per process (a world is the process's current
// environment while it lives).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/simulator/simulator_options.h"
#include "tools/gallery/view_warnings.h"

namespace gallery {

// The colours a publisher's server may send for every SDK screen; a theme with none
// shows the resource bundle's own defaults.
struct Theme {
  std::string name;     // in file names: letters, digits, '-'
  std::string caption;  // where it comes from, for people
  std::optional<std::string> backgroundColor, accentColor, navButtonColor;
};

struct Shot {
  std::string screen;  // a name of the catalogue
  std::string language;
  simulator::DeviceKind device = simulator::DeviceKind::notchedPhone;
  bool landscape = false;
  Theme theme;
};

struct ShotResult {
  bool ok = false;
  std::string error;  // why the screen could not be shown
  std::vector<std::uint8_t> png;
  int pixelWidth = 0, pixelHeight = 0;
  std::vector<ViewWarning> warnings;
};

class Stage;

struct ScreenEntry {
  const char* name;   // in file names
  const char* group;  // the part of the SDK it belongs to
  const char* title;  // for people
  // Opens the screen on the stage; false with the reason in `error`.
  bool (*open)(Stage& stage, std::string* error);
};

// Every screen the gallery shows, in the page's order.
const std::vector<ScreenEntry>& screenCatalogue();
const ScreenEntry* findScreen(const std::string& name);

struct StageOptions {
  std::filesystem::path appDir;     // the built app bundle (GameShell.app)
  double scale = 1;                 // pixels per point of the pictures
  std::filesystem::path worldsDir;  // where each shot's world gets its own folder
};

// A new folder for the worlds of one run, in memory where the system offers it (a world
// writes its keychain and defaults with synced writes that only cost time here), else
// in the temporary folder; empty when none can be made.
std::filesystem::path makeWorldsDir();

ShotResult takeShot(const Shot& shot, const StageOptions& options);

}  // namespace gallery

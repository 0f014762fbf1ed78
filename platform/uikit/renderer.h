#pragma once
// Draws what is on screen into an image with Cairo and Pango: the application's visible
// windows by level (then by order of showing), each view with its on-screen
// (presentation) values, over a backdrop. Main thread only.

#include <cstdint>
#include <vector>

#include "platform/foundation/color.h"
#include "platform/uikit/image.h"

namespace platform {

class Application;
class View;

struct RenderOptions {
  double scale = 0;                 // pixels per point; 0: the device's scale
  Color backdrop{0, 0, 0, 1};       // under every window
  // Thin overlays of what the phone itself draws over the app: the status bar (where the
  // device has one), the notch, the home indicator and, while it is up, the keyboard.
  // Off for reference comparisons; on for pictures meant for people.
  bool deviceOverlays = false;
};

class Renderer {
 public:
  // The whole screen (after a layout pass).
  static ImagePtr renderScreen(Application& app, const RenderOptions& options = {});
  static std::vector<std::uint8_t> renderScreenPng(Application& app, const RenderOptions& options = {});
  // One view and its subviews as they fill its bounds (its own position, transform and
  // alpha left out), on a clear background unless `opaque` (then white).
  static ImagePtr renderView(View& view, double scale = 0, bool opaque = false);
  // A part of the view, `area` in its bounds coordinates (a picture of a screen without
  // its lower margin, say).
  static ImagePtr renderView(View& view, const Rect& area, double scale = 0, bool opaque = false);
};

}  // namespace platform

#pragma once
// What the WebKitGTK engine shows of its shared state: the web context that all its views
// share (and with it WebKit's network process). The engine makes the context with the
// first view and lets it go kWebContextGraceSeconds after the last view has closed, on the
// run loop's clock; a view opened within that time reuses it and keeps it, one opened
// later gets a fresh context. No WebKit header here.

namespace platform::webkit_gtk {

// Long enough that closing one screen and opening the next (a popup after the user
// centre) does not pay for a new network process; short enough that the memory of a
// closed web screen comes back soon after.
inline constexpr double kWebContextGraceSeconds = 5;

struct WebContextCounts {
  int made = 0;   // contexts this process has made
  int alive = 0;  // of those, the ones not yet finalized (WebKit has let go of them too)
};
// Main thread only.
WebContextCounts webContextCounts();

}  // namespace platform::webkit_gtk

#pragma once
// What a reviewer of a screen picture looks for, found in the view tree that was drawn:
// text that does not fit its frame (a one-line label narrower than its text, a wrapped
// text taller than its label, a field's text, a placeholder or a tab title wider than
// its room), text that the screen's edge cuts or that leaves the safe area, and text
// whose colour does not stand out enough from what it is drawn on (WCAG AA: 4.5:1,
// 3:1 for large text).
//
// Colours come from the views themselves: every background colour, rounded field box
// and button background image drawn before a text, in the renderer's order, is laid
// over the backdrop at the text's centre, each with the alpha of its view and its
// ancestors. Pictures inside a view (image views, web content) are not looked into, and
// a text wholly beyond the screen or a clipping ancestor is not drawn, so not checked.
// Main thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/color.h"

namespace platform {
class Application;
}

namespace gallery {

enum class WarningKind { cutShort, offScreen, outsideSafeArea, lowContrast };

struct ViewWarning {
  WarningKind kind;
  std::string view;    // class, identifier and shown text of the view
  std::string detail;  // the numbers behind it ("needs 212 pt, has 180 pt")
};

// "cut-short", "off-screen", "outside-safe-area", "low-contrast".
std::string_view warningKindName(WarningKind kind);

// Text size from which the lower contrast minimum applies: 18 pt, or 14 pt in a bold
// weight.
bool isLargeText(double pointSize, bool bold);
// The minimum contrast for text of that size.
double minimumContrast(double pointSize, bool bold);

// The warnings of everything the application shows now (after a layout pass), visible
// windows by level, drawn over `backdrop`.
std::vector<ViewWarning> findViewWarnings(platform::Application& app,
                                          const platform::Color& backdrop = platform::Color{0, 0, 0, 1});

}  // namespace gallery

#pragma once
// The toolkit's named colours (the platform's system colours as plain RGBA values) and
// small colour helpers.

#include "platform/foundation/color.h"

namespace platform::colors {

inline constexpr Color clear{0, 0, 0, 0};
inline constexpr Color black{0, 0, 0, 1};
inline constexpr Color white{1, 1, 1, 1};
inline constexpr Color red{1, 0, 0, 1};
inline constexpr Color green{0, 1, 0, 1};
inline constexpr Color blue{0, 0, 1, 1};
inline constexpr Color gray{0.5, 0.5, 0.5, 1};
inline constexpr Color lightGray{2.0 / 3, 2.0 / 3, 2.0 / 3, 1};
inline constexpr Color darkGray{1.0 / 3, 1.0 / 3, 1.0 / 3, 1};
// The default tint of controls (the platform's system blue).
inline constexpr Color systemBlue{0, 122.0 / 255, 1, 1};
// Placeholder text in text fields.
inline constexpr Color placeholderText{0.235, 0.235, 0.263, 0.3};

// A grey of the given white level and alpha (the platform's colorWithWhite:alpha:).
constexpr Color withWhite(double level, double alpha) { return {level, level, level, alpha}; }
constexpr Color withAlpha(Color c, double alpha) { return {c.red, c.green, c.blue, alpha}; }
// Linear interpolation, component by component (t = 0 gives `from`).
constexpr Color mix(Color from, Color to, double t) {
  return {from.red + (to.red - from.red) * t, from.green + (to.green - from.green) * t,
          from.blue + (to.blue - from.blue) * t, from.alpha + (to.alpha - from.alpha) * t};
}

}  // namespace platform::colors

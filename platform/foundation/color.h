#pragma once
// A colour value in the sRGB space: red, green, blue and alpha from 0 to 1.

namespace platform {

struct Color {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;

  bool operator==(const Color&) const = default;
};

}  // namespace platform

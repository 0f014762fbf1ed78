#pragma once
// A font of the system face (Inter, in light, regular, medium, semibold and bold) at a
// size in points. isBold() says whether the weight counts as bold (semibold and up).

namespace platform {

enum class FontWeight { light, regular, medium, semibold, bold };

struct Font {
  double size = 17;
  FontWeight weight = FontWeight::regular;

  static Font system(double size, FontWeight weight = FontWeight::regular) { return {size, weight}; }
  static Font boldSystem(double size) { return {size, FontWeight::bold}; }
  bool isBold() const { return weight == FontWeight::semibold || weight == FontWeight::bold; }

  // Metrics from the text engine, in points.
  double lineHeight() const;
  double ascender() const;
  double descender() const;  // positive: the distance below the baseline

  bool operator==(const Font&) const = default;
};

}  // namespace platform

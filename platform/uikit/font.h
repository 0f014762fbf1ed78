#pragma once
// A font of the system face (the toolkit has one face, in regular and bold) at a size in
// points. Weights up to medium draw regular, semibold and heavier draw bold.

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

#pragma once
// Text measurement with the toolkit's text engine (Pango, with the private font
// configuration): the same layout the renderer draws, so sizes measured here match the
// pixels on screen.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/color.h"
#include "platform/uikit/attributed_text.h"
#include "platform/uikit/font.h"
#include "platform/uikit/geometry.h"

namespace platform {

enum class TextAlignment { left, center, right, justified, natural };
enum class LineBreakMode { wordWrap, charWrap, clip, truncateHead, truncateTail, truncateMiddle };

struct TextLayoutOptions {
  double maxWidth = 0;    // 0 or less: no limit (one line per paragraph)
  int numberOfLines = 0;  // 0: as many as needed
  LineBreakMode lineBreak = LineBreakMode::wordWrap;
  TextAlignment alignment = TextAlignment::left;
  // Drawing only: the text is drawn as one unwrapped line, left aligned, moved left by
  // `scrollOffset` points inside its box (a text field showing the caret's end of a text
  // wider than itself).
  bool unwrapped = false;
  double scrollOffset = 0;
};

// The size of the laid-out text (the logical extents of its lines), in points.
Size measureText(std::string_view text, const Font& font, const TextLayoutOptions& options = {});
Size measureText(const AttributedText& text, const Font& font, const TextLayoutOptions& options = {});
// The box the text takes when laid out from the top left of a box of `maxSize` (a
// component of 0 or less, or infinity: no limit), lines wrapping at word boundaries.
Rect boundingRect(std::string_view text, const Font& font, Size maxSize);

// The byte offset in text.string() of the character at `point`, for text laid out in a
// box of `boxSize` (vertically centred when `centerVertically`); nullopt when the point is
// not on a character.
std::optional<size_t> characterIndexAt(const AttributedText& text, const Font& font,
                                       const TextLayoutOptions& options, Size boxSize,
                                       bool centerVertically, Point point);

// The families the text engine can use (tests check the private configuration is in force).
std::vector<std::string> availableFontFamilies();

}  // namespace platform

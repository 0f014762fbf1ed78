#pragma once
// A read-only text: plain or attributed, in a font and colour, aligned, on one or more
// lines, vertically centred in its bounds. Sizes come from the text engine.

#include <optional>
#include <string>

#include "platform/uikit/attributed_text.h"
#include "platform/uikit/font.h"
#include "platform/uikit/text_measurement.h"
#include "platform/uikit/view.h"

namespace platform {

class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);
  explicit Label(std::string text);
  std::string_view className() const override { return "UILabel"; }

  // The plain text (of the attributed text too).
  std::string text() const;
  // Replaces the content with plain text in the label's font and colour.
  void setText(std::string text);
  const AttributedText& attributedText() const { return text_; }
  void setAttributedText(AttributedText text);

  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color) { textColor_ = color; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
  // 0: as many lines as the text needs; 1 by default.
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int lines);
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode mode);

  // The text's size within `size` (a width of 0: unlimited), rounded up to whole points.
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;

  // The byte offset in text() of the character under `point` (bounds coordinates), and
  // the index of the attributed run holding it; nullopt off the text.
  std::optional<size_t> characterIndexAt(Point point) const;
  std::optional<size_t> runIndexAt(Point point) const;

  void draw(Canvas& canvas, const Rect& rect) const override;

 private:
  TextLayoutOptions layoutOptions(double width) const;

  AttributedText text_;
  Font font_ = Font::system(17);
  Color textColor_{0, 0, 0, 1};
  TextAlignment alignment_ = TextAlignment::natural;
  int lines_ = 1;
  LineBreakMode lineBreak_ = LineBreakMode::truncateTail;
};

}  // namespace platform

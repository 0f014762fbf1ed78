#pragma once
// A row of equal segments with titles, one of them selected; a tap on another segment
// selects it and sends value-changed actions.

#include <map>
#include <string>
#include <vector>

#include "platform/uikit/control.h"
#include "platform/uikit/font.h"

namespace platform {

class SegmentedControl : public Control {
 public:
  static constexpr int noSegment = -1;

  explicit SegmentedControl(std::vector<std::string> items = {});
  std::string_view className() const override { return "UISegmentedControl"; }

  int numberOfSegments() const { return static_cast<int>(items_.size()); }
  void insertSegment(std::string title, int index);
  void removeAllSegments();
  void setTitle(std::string title, int index);
  std::string title(int index) const;

  int selectedSegmentIndex() const { return selected_; }
  // Selects without sending actions (as the platform does); out of range: no segment.
  void setSelectedSegmentIndex(int index);

  // Title colour for the normal or the selected state.
  void setTitleColor(const Color& color, unsigned state);
  Color titleColor(unsigned state) const;
  const Font& font() const { return font_; }
  void setFont(const Font& font) { font_ = font; }
  const Color& selectedSegmentTintColor() const { return selectedTint_; }
  void setSelectedSegmentTintColor(const Color& color) { selectedTint_ = color; }

  // The segment under a point in bounds coordinates, or noSegment.
  int segmentAt(Point point) const;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
  void draw(Canvas& canvas, const Rect& rect) const override;

 protected:
  void touchUpInside(const Touch& touch) override;

 private:
  std::vector<std::string> items_;
  int selected_ = noSegment;
  std::map<unsigned, Color> titleColors_;
  Font font_ = Font::system(13);
  Color selectedTint_{1, 1, 1, 1};
};

}  // namespace platform

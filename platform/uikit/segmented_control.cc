/*
 * Keeps a list of titles and one selected index, and draws them as equal slices of the width. A
 * tap is turned into an index by segmentAt, and only a change of selection by touch sends
 * value-changed actions. Inserting and clearing segments adjust the selected index, so it is
 * either a valid position or noSegment.
 */
#include "platform/uikit/segmented_control.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/canvas.h"
#include "platform/uikit/text_measurement.h"

namespace platform {

SegmentedControl::SegmentedControl(std::vector<std::string> items) : items_(std::move(items)) {
  setBackgroundColor(Color{0.46, 0.46, 0.5, 0.12});
  setCornerRadius(8);
}

void SegmentedControl::insertSegment(std::string title, int index) {
  // Out-of-range positions insert at the nearest end.
  index = std::clamp(index, 0, numberOfSegments());
  items_.insert(items_.begin() + index, std::move(title));
  // The same title stays selected: with 1 selected, inserting at 1 makes it 2 and inserting at 2
  // leaves it. noSegment is -1, below any clamped index, so it stays.
  if (selected_ >= index) ++selected_;
  invalidateIntrinsicContentSize();
}

void SegmentedControl::removeAllSegments() {
  items_.clear();
  selected_ = noSegment;
  invalidateIntrinsicContentSize();
}

void SegmentedControl::setTitle(std::string title, int index) {
  if (index < 0 || index >= numberOfSegments()) return;
  items_[static_cast<size_t>(index)] = std::move(title);
  invalidateIntrinsicContentSize();
}

std::string SegmentedControl::title(int index) const {
  if (index < 0 || index >= numberOfSegments()) return {};
  return items_[static_cast<size_t>(index)];
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  selected_ = index >= 0 && index < numberOfSegments() ? index : noSegment;
}

void SegmentedControl::setTitleColor(const Color& color, unsigned state) { titleColors_[state] = color; }

// A state without its own colour uses the normal one, and black if that is unset too.
Color SegmentedControl::titleColor(unsigned state) const {
  if (auto it = titleColors_.find(state); it != titleColors_.end()) return it->second;
  if (auto it = titleColors_.find(controlStateNormal); it != titleColors_.end()) return it->second;
  return Color{0, 0, 0, 1};
}

int SegmentedControl::segmentAt(Point p) const {
  int n = numberOfSegments();
  if (n == 0 || !bounds().contains(p)) return noSegment;
  double w = bounds().width() / n;
  // In a control 300 wide with three segments, x 250 gives 2.5, so segment 2. The clamp keeps a
  // point at the far edge from yielding n.
  return std::clamp(static_cast<int>((p.x - bounds().minX()) / w), 0, n - 1);
}

Size SegmentedControl::sizeThatFits(Size) const {
  double widest = 0;
  for (auto& item : items_) widest = std::max(widest, measureText(item, font_).width);
  // Every segment is as wide as the widest title plus 24: three segments with a widest title of 40
  // need 192. An empty control is sized as one segment.
  return {std::ceil((widest + 24) * std::max(1, numberOfSegments())), 32};
}

void SegmentedControl::touchUpInside(const Touch& touch) {
  int index = segmentAt(touch.location(this));
  if (index != noSegment && index != selected_) {
    // Set before the actions go out, so their handlers read the new index.
    selected_ = index;
    sendActions(controlEventValueChanged);
  }
  Control::touchUpInside(touch);
}

void SegmentedControl::draw(Canvas& canvas, const Rect& rect) const {
  int n = numberOfSegments();
  if (n == 0) return;
  double w = rect.width() / n;
  TextLayoutOptions options;
  options.numberOfLines = 1;
  options.lineBreak = LineBreakMode::truncateTail;  // a title that does not fit ends with "…"
  options.alignment = TextAlignment::center;
  for (int i = 0; i < n; ++i) {
    Rect seg{rect.minX() + w * i, rect.minY(), w, rect.height()};
    bool selected = i == selected_;
    if (selected) canvas.fillRect(seg.insetBy(2, 2), selectedTint_, std::max(0.0, cornerRadius() - 1));
    // A divider is left out on both sides of the selected segment: of four with 1 selected, only
    // the one before segment 3 is drawn.
    if (i > 0 && !selected && i - 1 != selected_)
      canvas.fillRect({seg.minX() - 0.5, seg.minY() + 6, 1, seg.height() - 12}, Color{0.56, 0.56, 0.58, 0.3});
    Font f = selected ? Font{font_.size, FontWeight::semibold} : font_;
    canvas.drawText(AttributedText(items_[static_cast<size_t>(i)]), f,
                    titleColor(selected ? controlStateSelected : controlStateNormal), options, seg.insetBy(4, 0), true);
  }
}

}  // namespace platform

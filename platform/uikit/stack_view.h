#pragma once
// Lays its arranged subviews out in a row or a column: sizes by the distribution, spacing
// between them, placement across the axis by the alignment. Hidden arranged views take no
// room.

#include <memory>
#include <vector>

#include "platform/uikit/view.h"

namespace platform {

enum class LayoutAxis { horizontal, vertical };

enum class StackDistribution {
  fill,                // natural sizes; views without one share the rest (else the last one stretches)
  fillEqually,         // all the same size
  fillProportionally,  // in proportion to their natural sizes
  equalSpacing,        // natural sizes, the rest of the room spread between them
};

enum class StackAlignment { fill, leading, center, trailing };

class StackView : public View {
 public:
  explicit StackView(std::vector<std::shared_ptr<View>> arranged = {});
  std::string_view className() const override { return "UIStackView"; }

  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  // Also adds the view as a subview (on top).
  void addArrangedSubview(std::shared_ptr<View> view);
  void insertArrangedSubview(std::shared_ptr<View> view, size_t index);
  // Stops arranging the view; it stays a subview (as on the platform).
  void removeArrangedSubview(const View* view);

  LayoutAxis axis() const { return axis_; }
  void setAxis(LayoutAxis axis);
  StackDistribution distribution() const { return distribution_; }
  void setDistribution(StackDistribution distribution);
  StackAlignment alignment() const { return alignment_; }
  void setAlignment(StackAlignment alignment);
  double spacing() const { return spacing_; }
  void setSpacing(double spacing);

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
  void willRemoveSubview(View* subview) override;

 private:
  std::vector<std::shared_ptr<View>> visible() const;
  void attachPending();

  std::vector<std::shared_ptr<View>> arranged_;
  LayoutAxis axis_ = LayoutAxis::horizontal;
  StackDistribution distribution_ = StackDistribution::fill;
  StackAlignment alignment_ = StackAlignment::fill;
  double spacing_ = 0;
};

}  // namespace platform

/*
 * Lays out a list of arranged views in a row or column, working out their lengths along the axis
 * first and their cross size and position afterwards. Hidden views are left out of both measuring
 * and layout, so they take neither room nor spacing. A negative intrinsic length marks a view as
 * flexible. The arranged list is kept apart from the subviews: attachPending adds views to the
 * latter, and taking out a subview also drops it from the list.
 */
#include "platform/uikit/stack_view.h"

#include <algorithm>
#include <numeric>

namespace platform {

namespace {
// The natural size of a view: its intrinsic size, else (for views without one) nothing.
Size natural(const View& v) { return v.intrinsicContentSize(); }
}  // namespace

// Views are only stored here, because adding subviews has to wait until a shared_ptr owns the
// stack; the first layout attaches them.
StackView::StackView(std::vector<std::shared_ptr<View>> arranged) : arranged_(std::move(arranged)) {}

void StackView::attachPending() {
  if (weak_from_this().expired()) return;
  for (auto& v : arranged_)
    if (v->superview().get() != this) addSubview(v);
}

void StackView::addArrangedSubview(std::shared_ptr<View> view) {
  insertArrangedSubview(std::move(view), arranged_.size());
}

void StackView::insertArrangedSubview(std::shared_ptr<View> view, size_t index) {
  if (!view) return;
  // Erasing first makes a repeated insert a move, and the index then counts the list without the
  // view: inserting A at 2 into A, B, C gives B, C, A.
  arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
  arranged_.insert(arranged_.begin() + static_cast<long>(std::min(index, arranged_.size())), view);
  if (view->superview().get() != this) addSubview(view);
  setNeedsLayout();
}

void StackView::removeArrangedSubview(const View* view) {
  // The view leaves the arrangement but is not removed from the subviews here.
  arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](auto& v) { return v.get() == view; }),
                  arranged_.end());
  setNeedsLayout();
}

void StackView::willRemoveSubview(View* subview) {
  // A view taken out of the stack's subviews is no longer arranged either.
  removeArrangedSubview(subview);
}

void StackView::setAxis(LayoutAxis axis) {
  axis_ = axis;
  setNeedsLayout();
}
void StackView::setDistribution(StackDistribution distribution) {
  distribution_ = distribution;
  setNeedsLayout();
}
void StackView::setAlignment(StackAlignment alignment) {
  alignment_ = alignment;
  setNeedsLayout();
}
void StackView::setSpacing(double spacing) {
  spacing_ = spacing;
  setNeedsLayout();
}

std::vector<std::shared_ptr<View>> StackView::visible() const {
  std::vector<std::shared_ptr<View>> out;
  for (auto& v : arranged_)
    if (!v->isHidden()) out.push_back(v);
  return out;
}

Size StackView::sizeThatFits(Size) const {
  auto views = visible();
  double along = 0, across = 0;
  bool vertical = axis_ == LayoutAxis::vertical;
  double largest = 0;
  for (auto& v : views) {
    Size n = natural(*v);
    // A view without an intrinsic length reports a negative one, which counts as zero.
    double a = std::max(0.0, vertical ? n.height : n.width);
    double c = std::max(0.0, vertical ? n.width : n.height);
    along += a;
    largest = std::max(largest, a);
    across = std::max(across, c);
  }
  // Equal lengths must suit the largest view: 20, 30 and 50 with spacing 10 need 3 * 50 + 20 =
  // 170, against 120 in the other distributions.
  if (distribution_ == StackDistribution::fillEqually) along = largest * static_cast<double>(views.size());
  if (views.size() > 1) along += spacing_ * static_cast<double>(views.size() - 1);
  return vertical ? Size{across, along} : Size{along, across};
}

void StackView::layoutSubviews() {
  attachPending();
  auto views = visible();
  // Past this point n is at least 1, which n - 1 and the divisions by n rely on.
  if (views.empty()) return;
  bool vertical = axis_ == LayoutAxis::vertical;
  Rect b = bounds();
  double length = vertical ? b.height() : b.width();
  double cross = vertical ? b.width() : b.height();
  size_t n = views.size();
  double gaps = spacing_ * static_cast<double>(n - 1);
  double room = std::max(0.0, length - gaps);

  std::vector<double> sizes(n, 0);
  std::vector<bool> flexible(n, false);
  double fixed = 0;
  size_t flexCount = 0;
  for (size_t i = 0; i < n; ++i) {
    Size s = natural(*views[i]);
    double a = vertical ? s.height : s.width;
    if (a < 0) {
      flexible[i] = true;
      ++flexCount;
    } else {
      sizes[i] = a;
      fixed += a;
    }
  }
  double spacing = spacing_;
  switch (distribution_) {
    case StackDistribution::fillEqually:
      std::fill(sizes.begin(), sizes.end(), room / static_cast<double>(n));
      break;
    case StackDistribution::fillProportionally:
      if (fixed > 0) {
        // Room 300 shared by natural lengths 20 and 40 gives 100 and 200. Flexible views get
        // nothing, unless no view has a length, when all share equally.
        for (size_t i = 0; i < n; ++i) sizes[i] = flexible[i] ? 0 : room * sizes[i] / fixed;
      } else {
        std::fill(sizes.begin(), sizes.end(), room / static_cast<double>(n));
      }
      break;
    case StackDistribution::equalSpacing:
      for (size_t i = 0; i < n; ++i)
        if (flexible[i]) sizes[i] = 0;
      // Leftover room widens the gaps: three views of 60 in 300 with spacing 10 leave 100, so each
      // gap becomes 60. Views that do not fit keep their lengths.
      if (n > 1 && fixed < room) spacing = spacing_ + (room - fixed) / static_cast<double>(n - 1);
      break;
    case StackDistribution::fill:
      if (flexCount > 0) {
        // With room 300 and fixed lengths of 100 in total, two flexible views get 100 each. When
        // the fixed ones alone exceed the room, the share is zero and they shrink in proportion.
        double share = std::max(0.0, room - fixed) / static_cast<double>(flexCount);
        for (size_t i = 0; i < n; ++i)
          if (flexible[i]) sizes[i] = share;
        if (fixed > room && fixed > 0)
          for (size_t i = 0; i < n; ++i)
            if (!flexible[i]) sizes[i] = sizes[i] * room / fixed;
      } else if (fixed > room && fixed > 0) {
        for (auto& s : sizes) s = s * room / fixed;
      } else {
        // With no flexible view, the last one takes the slack: 80 and 100 in room 300 become 80
        // and 220.
        sizes[n - 1] += room - fixed;
      }
      break;
  }
  double pos = vertical ? b.minY() : b.minX();
  for (size_t i = 0; i < n; ++i) {
    Size s = natural(*views[i]);
    double c = vertical ? s.width : s.height;
    double crossSize = cross, crossPos = 0;
    // A view without a natural cross size fills the stack whatever the alignment. Otherwise a view
    // 40 wide in 100 starts at 0 when leading, 30 when centred and 60 when trailing.
    if (alignment_ != StackAlignment::fill && c >= 0) {
      crossSize = std::min(c, cross);
      if (alignment_ == StackAlignment::center) crossPos = (cross - crossSize) / 2;
      if (alignment_ == StackAlignment::trailing) crossPos = cross - crossSize;
    }
    if (vertical) {
      views[i]->setFrame({b.minX() + crossPos, pos, crossSize, sizes[i]});
    } else {
      views[i]->setFrame({pos, b.minY() + crossPos, sizes[i], crossSize});
    }
    pos += sizes[i] + spacing;
  }
}

}  // namespace platform

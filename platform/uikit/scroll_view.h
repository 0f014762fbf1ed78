#pragma once
// A view whose content (its subviews, of contentSize) moves under its bounds: the content
// offset is the bounds origin. Dragging scrolls it (along the axes the content is larger
// than the view); with paging on, a drag ends on a whole page.

#include <memory>

#include "platform/uikit/view.h"

namespace platform {

class PanGestureRecognizer;
class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& scrollView) {}
  virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
  virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
  // After a drag's settling movement (paging) has ended.
  virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
  // After an animated setContentOffset has ended.
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
};

enum class ContentInsetAdjustmentBehavior { automatic, scrollableAxes, never, always };

class ScrollView : public View {
 public:
  static constexpr double settleDuration = 0.3;

  ScrollView();
  explicit ScrollView(const Rect& frame);
  std::string_view className() const override { return "UIScrollView"; }

  const Size& contentSize() const { return contentSize_; }
  void setContentSize(const Size& size);
  Point contentOffset() const { return bounds().origin; }
  // Moves the content; animated moves take settleDuration.
  void setContentOffset(Point offset, bool animated = false);
  const EdgeInsets& contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& inset) { contentInset_ = inset; }
  // The largest offset along each axis (the smallest is minus the inset).
  Point maximumContentOffset() const;

  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool paging) { paging_ = paging; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);
  // Kept for callers; the content never moves past its edges here.
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
  ContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const { return insetBehavior_; }
  void setContentInsetAdjustmentBehavior(ContentInsetAdjustmentBehavior b) { insetBehavior_ = b; }

  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

 protected:
  // The drag handler; subclasses may take some drags for themselves.
  virtual void handlePan(PanGestureRecognizer& pan);
  // True for views whose drags do more than scroll (a table's row swipes): their drag
  // recognizer stays on while scrolling is off, and only the scrolling stops.
  virtual bool keepsDragsWithoutScrolling() const { return false; }
  Point clampOffset(Point offset) const;
  void didMoveToSuperview() override;

 private:
  void install();
  void settle(Point velocity);

  Size contentSize_;
  EdgeInsets contentInset_;
  bool paging_ = false, scrollEnabled_ = true, bounces_ = true;
  bool showsHorizontal_ = true, showsVertical_ = true;
  ContentInsetAdjustmentBehavior insetBehavior_ = ContentInsetAdjustmentBehavior::automatic;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  bool installed_ = false, dragging_ = false, decelerating_ = false;
  Point dragStart_;
};

}  // namespace platform

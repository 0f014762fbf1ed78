#pragma once
// The base of the retained view tree: a rectangle with a position in its superview
// (centre, bounds, transform), appearance (alpha, background, corner radius, border),
// subviews, hit testing, gesture recognizers and animatable properties.
//
// Views are owned through std::shared_ptr (create them with std::make_shared): a
// superview owns its subviews, a subview knows its superview weakly. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/color.h"
#include "platform/uikit/animation.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/responder.h"

namespace platform {

class Canvas;
class GestureRecognizer;
class ViewController;
class Window;

// How a view follows its superview's size changes (the platform's autoresizing mask).
enum AutoresizingMask : unsigned {
  autoresizingNone = 0,
  flexibleLeftMargin = 1 << 0,
  flexibleWidth = 1 << 1,
  flexibleRightMargin = 1 << 2,
  flexibleTopMargin = 1 << 3,
  flexibleHeight = 1 << 4,
  flexibleBottomMargin = 1 << 5,
  flexibleSize = flexibleWidth | flexibleHeight,
};

enum class ContentMode { scaleToFill, scaleAspectFit, scaleAspectFill, center, top, bottom, left, right };

// The on-screen values of a view's animatable properties.
struct ViewPresentation {
  Point center;
  Rect bounds;
  Transform transform;
  double alpha = 1;
  Color backgroundColor;
  // The frame these values give in the superview.
  Rect frame() const;
};

// Timing of a view's animations (the part of a layer's timing the toolkit keeps).
// Layer time = (parent layer time - beginTime) × speed + timeOffset; the root's parent
// time is the run-loop clock. Speed 0 freezes the view's and its subviews' animations.
class Layer {
 public:
  double speed() const { return speed_; }
  void setSpeed(double speed);
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double offset);
  double beginTime() const { return beginTime_; }
  void setBeginTime(double time);
  // The layer time at `mediaTime` (run-loop clock seconds).
  double convertTime(double mediaTime) const;
  // Clock seconds at which the layer time reaches `localTime`; infinity when a layer on
  // the way up is frozen.
  double mediaTimeForLocalTime(double localTime) const;
  // The run-loop clock of the current environment, in seconds.
  static double currentMediaTime();

  // Freezes the layer at its current time, and lets it run on from there.
  void pause();
  void resume();

 private:
  friend class View;
  explicit Layer(View* owner) : owner_(owner) {}
  View* owner_;
  double speed_ = 1, timeOffset_ = 0, beginTime_ = 0;
};

class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The platform class name this view stands for ("UIView", "UILabel", ...).
  virtual std::string_view className() const { return "UIView"; }
  virtual Window* asWindow() { return nullptr; }
  virtual const Window* asWindow() const { return nullptr; }

  // --- geometry (model values; see presentation() for what is on screen)
  // The bounding box of the transformed bounds around the centre, in the superview.
  Rect frame() const;
  // Sets the centre and the bounds size (divided by the transform's scale).
  void setFrame(const Rect& frame);
  const Rect& bounds() const { return bounds_; }
  // The origin is the offset of the content (a scroll view's content offset).
  void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point center);
  const Transform& transform() const { return transform_; }
  // Applied around the centre.
  void setTransform(const Transform& transform);

  // --- appearance
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden);
  // Clear by default.
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) { cornerRadius_ = radius; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width) { borderWidth_ = width; }
  const Color& borderColor() const { return borderColor_; }
  void setBorderColor(const Color& color) { borderColor_ = color; }
  // The tint of this view: its own, else the nearest ancestor's, else the system blue.
  Color tintColor() const;
  void setTintColor(std::optional<Color> color);
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode) { contentMode_ = mode; }

  // --- identity
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // The identifier tests find the view by.
  const std::string& accessibilityIdentifier() const { return identifier_; }
  void setAccessibilityIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }

  // --- hierarchy
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window at the root of this view's tree, or null.
  Window* window() const;
  std::shared_ptr<Window> windowPtr() const;
  // Adds on top (moving the view out of its old superview). Ignores null, self and
  // ancestors (which would make a cycle).
  void addSubview(std::shared_ptr<View> view);
  void insertSubview(std::shared_ptr<View> view, size_t index);
  void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
  void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  bool isDescendantOf(const View* ancestor) const;  // true for itself
  // This view or the first descendant (depth first) with the tag.
  std::shared_ptr<View> viewWithTag(int tag);
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  // The controller whose root view this is, or null.
  std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

  // Hooks around hierarchy changes.
  virtual void willMoveToSuperview(View* newSuperview) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) {}
  virtual void willRemoveSubview(View* subview) {}

  // --- layout
  // Marks the view for layoutSubviews on the next layout pass (the next run-loop turn,
  // or Transaction::flush / layoutIfNeeded).
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view (if marked) and then its subviews (those marked), top down.
  void layoutIfNeeded();
  // Positions the subviews; the default does nothing (autoresizing happens on resize).
  virtual void layoutSubviews();
  // The size that fits the content within `size`; the default returns the bounds size.
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  // The content's natural size; a negative component means "none".
  virtual Size intrinsicContentSize() const { return {-1, -1}; }
  // The part of the view that the screen's notch, status bar and home indicator overlap.
  virtual EdgeInsets safeAreaInsets() const;

  // --- coordinates. A null view stands for the window's coordinates.
  Point convert(Point point, const View* to) const;
  Point convertFrom(Point point, const View* from) const;
  Rect convert(const Rect& rect, const View* to) const;
  Rect convertFrom(const Rect& rect, const View* from) const;
  // Window coordinates → screen coordinates, through the window's frame.
  Point convertToScreen(Point point) const;
  Point convertFromScreen(Point point) const;

  // --- touches
  // The deepest visible, interactive descendant containing `point` (in this view's
  // bounds coordinates), topmost first; skips hidden views, views with user interaction
  // off, views with alpha below 0.01 and views animating without allowUserInteraction.
  virtual std::shared_ptr<View> hitTest(Point point, const Event* event);
  virtual bool pointInside(Point point, const Event* event) const;
  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  Responder* nextResponder() const override;

  // --- focus
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool isFirstResponder() const override;
  // Whether focus on this view brings up the keyboard (text inputs).
  virtual bool usesKeyboard() const { return false; }
  // Focus hooks, called by the window after focus moved.
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
  // Controls keep single-tap recognizers of their ancestors from taking their touches.
  virtual bool blocksAncestorTaps() const { return false; }
  // Resigns the first responder in this view's subtree; `force` resigns even one that
  // refuses. True when nothing in the subtree holds focus afterwards.
  bool endEditing(bool force);

  // --- animation
  static void animate(const AnimationOptions& options, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, const std::function<void()>& changes,
                      std::function<void(bool finished)> completion = {});
  static void performWithoutAnimation(const std::function<void()>& changes);
  ViewPresentation presentation() const;
  Rect presentationFrame() const { return presentation().frame(); }
  bool hasAnimations() const { return !animations_.empty(); }
  // Ends every running animation of this view (completions get finished = false); the
  // presentation jumps to the model values.
  void removeAllAnimations();
  Layer& layer() { return layer_; }
  const Layer& layer() const { return layer_; }

  // --- drawing: content over the background, in bounds coordinates (subviews are drawn
  // by the renderer afterwards).
  virtual void draw(Canvas& canvas, const Rect& rect) const {}

 protected:
  // Called after the bounds size changed (after autoresizing the subviews).
  virtual void boundsSizeDidChange(Size oldSize) {}
  // Convenience for subclasses: their content changed size or look.
  void invalidateIntrinsicContentSize();

 private:
  friend class AnimationEngine;
  friend class Layer;
  friend class ViewController;
  friend class Window;

  void setCenterRaw(Point c);
  void setBoundsRaw(const Rect& b);
  void resizeSubviews(Size oldSize);
  void moveToWindowRecursive(Window* newWindow, bool before);
  void detachSubview(View* child);
  bool ignoresTouchesWhileAnimating() const;
  AnimatedValue modelValue(AnimatedProperty property) const;
  std::shared_ptr<View> self();

  Point center_;
  Rect bounds_;
  Transform transform_;
  double alpha_ = 1;
  bool hidden_ = false;
  Color backgroundColor_{0, 0, 0, 0};
  double cornerRadius_ = 0;
  bool clipsToBounds_ = false;
  double borderWidth_ = 0;
  Color borderColor_{0, 0, 0, 1};
  std::optional<Color> tintColor_;
  ContentMode contentMode_ = ContentMode::scaleToFill;
  int tag_ = 0;
  std::string identifier_;
  bool userInteraction_ = true;
  unsigned autoresizingMask_ = autoresizingNone;
  bool needsLayout_ = true;

  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<ViewController> controller_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::vector<detail::RunningAnimation> animations_;
  Layer layer_{this};
};

}  // namespace platform

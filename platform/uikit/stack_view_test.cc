/*
 * Checks where a stack view puts its arranged subviews by comparing their frames with worked-out
 * rectangles. A table of cases runs every distribution and three of the alignments in a 200 by 40
 * stack with spacing 10; two further tests cover hidden and removed views and the stack's own
 * natural size. The helper view reports a fixed natural size, and the helper function forces a
 * layout pass before it reads the frames.
 */
#include "platform/uikit/stack_view.h"

#include <gtest/gtest.h>

#include "platform/uikit/label.h"
#include "platform/uikit/testing/uikit_test.h"

namespace platform {
namespace {

// A view with a natural size (or none: -1).
class Sized : public View {
 public:
  explicit Sized(Size s) : size_(s) {}
  Size intrinsicContentSize() const override { return size_; }

 private:
  Size size_;
};

// Gives one frame per visible view, in arranged order. The forced pass comes first because the
// frames are stale until the stack has laid out.
std::vector<Rect> layout(StackView& stack) {
  stack.layoutIfNeeded();
  std::vector<Rect> out;
  for (auto& v : stack.arrangedSubviews())
    if (!v->isHidden()) out.push_back(v->frame());
  return out;
}

TEST(StackViewTest, DistributionsAndAlignments) {
  struct Case {
    const char* name;
    LayoutAxis axis;
    StackDistribution distribution;
    StackAlignment alignment;
    std::vector<Size> sizes;
    std::vector<Rect> expected;
  };
  // With one gap of 10, two views share 190 of the 200: equal columns get 95 each, sizes 10 and 30
  // get 47.5 and 142.5, and 200 with 180 is halved to 100 and 90. Equal spacing leaves 200 - 60 =
  // 140 for two gaps of 70, more than the spacing asked for.
  const Case cases[] = {
      {"equal columns", LayoutAxis::horizontal, StackDistribution::fillEqually, StackAlignment::fill,
       {{10, 10}, {50, 10}}, {{0, 0, 95, 40}, {105, 0, 95, 40}}},
      {"equal rows", LayoutAxis::vertical, StackDistribution::fillEqually, StackAlignment::fill,
       {{10, 10}, {10, 10}}, {{0, 0, 200, 15}, {0, 25, 200, 15}}},
      {"fill: natural sizes, the last stretches", LayoutAxis::horizontal, StackDistribution::fill, StackAlignment::fill,
       {{30, 10}, {40, 10}}, {{0, 0, 30, 40}, {40, 0, 160, 40}}},
      {"fill: views without a size share the rest", LayoutAxis::horizontal, StackDistribution::fill, StackAlignment::fill,
       {{30, 10}, {-1, -1}, {-1, -1}}, {{0, 0, 30, 40}, {40, 0, 75, 40}, {125, 0, 75, 40}}},
      {"fill: too large shrinks in proportion", LayoutAxis::horizontal, StackDistribution::fill, StackAlignment::fill,
       {{200, 10}, {180, 10}}, {{0, 0, 100, 40}, {110, 0, 90, 40}}},
      {"proportional", LayoutAxis::horizontal, StackDistribution::fillProportionally, StackAlignment::fill,
       {{10, 10}, {30, 10}}, {{0, 0, 47.5, 40}, {57.5, 0, 142.5, 40}}},
      {"equal spacing", LayoutAxis::horizontal, StackDistribution::equalSpacing, StackAlignment::fill,
       {{20, 10}, {20, 10}, {20, 10}}, {{0, 0, 20, 40}, {90, 0, 20, 40}, {180, 0, 20, 40}}},
      {"centred across", LayoutAxis::horizontal, StackDistribution::fillEqually, StackAlignment::center,
       {{10, 10}, {10, 30}}, {{0, 15, 95, 10}, {105, 5, 95, 30}}},
      {"trailing across", LayoutAxis::vertical, StackDistribution::fillEqually, StackAlignment::trailing,
       {{50, 10}}, {{150, 0, 50, 40}}},
  };
  for (const Case& c : cases) {
    auto stack = std::make_shared<StackView>();
    stack->setFrame({0, 0, 200, 40});
    stack->setAxis(c.axis);
    stack->setDistribution(c.distribution);
    stack->setAlignment(c.alignment);
    stack->setSpacing(10);
    for (Size s : c.sizes) stack->addArrangedSubview(std::make_shared<Sized>(s));
    // One assertion serves all rows of the table, so the name tells which one failed.
    EXPECT_EQ(layout(*stack), c.expected) << c.name;
  }
}

TEST(StackViewTest, HiddenViewsTakeNoRoomAndRemovedOnesLeave) {
  auto stack = std::make_shared<StackView>();
  stack->setFrame({0, 0, 100, 10});
  stack->setDistribution(StackDistribution::fillEqually);
  auto a = std::make_shared<Sized>(Size{-1, -1}), b = std::make_shared<Sized>(Size{-1, -1});
  stack->addArrangedSubview(a);
  stack->addArrangedSubview(b);
  b->setHidden(true);
  stack->setNeedsLayout();
  EXPECT_EQ(layout(*stack), (std::vector<Rect>{{0, 0, 100, 10}}));
  // Leaving the superview also ends the arranging; the reverse does not hold, as the last check
  // shows.
  b->removeFromSuperview();
  EXPECT_EQ(stack->arrangedSubviews().size(), 1u);
  stack->removeArrangedSubview(a.get());
  EXPECT_EQ(a->superview(), stack) << "stays a subview";
}

TEST(StackViewTest, NaturalSizeSumsAlongTheAxis) {
  auto stack = std::make_shared<StackView>();
  stack->setAxis(LayoutAxis::vertical);
  stack->setSpacing(4);
  stack->addArrangedSubview(std::make_shared<Sized>(Size{30, 10}));
  stack->addArrangedSubview(std::make_shared<Sized>(Size{50, 20}));
  // Along the axis 10 + 4 + 20 = 34; across it the widest view, 50, decides.
  EXPECT_EQ(stack->intrinsicContentSize(), (Size{50, 34}));
}

}  // namespace
}  // namespace platform

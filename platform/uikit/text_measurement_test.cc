/*
 * Checks text measurement against the private set of fonts, then the label sizing and hit testing
 * built on it. A few expected numbers hold only for those exact font files, while the wrapping
 * checks use a measured line height as their unit and so do not depend on the font's metrics. Each
 * test measures afresh and shares no state with the others.
 */
#include "platform/uikit/text_measurement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/uikit/label.h"

namespace platform {
namespace {

TEST(TextMeasurementTest, OnlyThePrivateFontConfigurationIsInForce) {
  // Pango always adds its generic names; every real family is one of the build's files.
  std::vector<std::string> real;
  for (auto& family : availableFontFamilies())
    if (family != "Sans" && family != "Serif" && family != "Monospace" && family != "System-ui") real.push_back(family);
  // Comparing whole vectors fixes the order of the families as well as their names.
  EXPECT_EQ(real, (std::vector<std::string>{"Inter", "DejaVu Sans", "Noto Color Emoji"}));
}

TEST(TextMeasurementTest, MeasuresAreStableAndFollowFontAndSize) {
  Size regular = measureText("Account login", Font::system(17));
  Size bold = measureText("Account login", Font::boldSystem(17));
  Size large = measureText("Account login", Font::system(34));
  // The numbers of the fixed Inter faces with hinting off; they change only when the font
  // files or the engine's settings change.
  EXPECT_NEAR(regular.width, 109.919, 0.01);
  EXPECT_NEAR(regular.height, 20.574, 0.01);
  EXPECT_GT(bold.width, regular.width);
  // Twice 109.919 is 219.838; the tolerance of half a point leaves room for rounding in the
  // engine.
  EXPECT_NEAR(large.width, 2 * regular.width, 0.5) << "no hinting: widths scale exactly";
  EXPECT_NEAR(Font::system(17).lineHeight(), regular.height, 0.01);
  EXPECT_EQ(measureText("", Font::system(17)), (Size{0, 0}));
}

// Every weight the screens name has its own face: each is wider than the one before.
TEST(TextMeasurementTest, EachWeightHasItsOwnFace) {
  // Starting from 0, the first weight only has to have some width. After that the strict
  // comparison fails if two weights fall back to the same face, because their widths would be
  // equal.
  double previous = 0;
  for (FontWeight w : {FontWeight::light, FontWeight::regular, FontWeight::medium, FontWeight::semibold,
                       FontWeight::bold}) {
    double width = measureText("Account login", Font::system(17, w)).width;
    EXPECT_GT(width, previous) << static_cast<int>(w);
    previous = width;
  }
}

TEST(TextMeasurementTest, WrapsAtTheWidthAndLimitsLines) {
  const char* text = "Choose how you want to play. Your progress is kept on this device.";
  Font font = Font::system(14);
  // The height of one line serves as the unit for the line counts below.
  double line = measureText("x", font).height;
  TextLayoutOptions wrap;
  wrap.maxWidth = 150;
  Size wrapped = measureText(text, font, wrap);
  EXPECT_LE(wrapped.width, 150);
  EXPECT_NEAR(wrapped.height, 3 * line, 0.5);
  // The same text needs three lines at this width, so a limit of two must cut one off.
  wrap.numberOfLines = 2;
  EXPECT_NEAR(measureText(text, font, wrap).height, 2 * line, 0.5);
  // A height of 0 means no limit and reports all three lines. A height of 30 is less than three
  // lines of about 17 points, so the box is cut to exactly 30.
  EXPECT_NEAR(boundingRect(text, font, {150, 0}).height(), 3 * line, 0.5);
  EXPECT_NEAR(boundingRect(text, font, {150, 30}).height(), 30, 1e-9);
  EXPECT_NEAR(measureText("a\nb", font).height, 2 * line, 0.5) << "line breaks start new lines";
}

TEST(TextMeasurementTest, LabelsSizeToTheirTextRoundedUp) {
  auto label = std::make_shared<Label>("Account login");
  Size fit = label->sizeThatFits({0, 0});
  // Rounding up turns 109.919 by 20.574 into 110 by 21, so a label sized this way is not narrower
  // than its text.
  EXPECT_EQ(fit.width, std::ceil(measureText("Account login", Font::system(17)).width));
  EXPECT_EQ(fit.height, std::ceil(measureText("Account login", Font::system(17)).height));
  // Lifting the line limit lets the 60 point width wrap the text, trading width for height.
  label->setNumberOfLines(0);
  Size narrow = label->sizeThatFits({60, 0});
  EXPECT_GT(narrow.height, fit.height);
  EXPECT_LE(narrow.width, 60);
}

TEST(TextMeasurementTest, AttributedRunsAndAttachmentsAreLocatedByPoint) {
  auto box = Image::filled({0, 0, 0, 1}, {16, 16});
  AttributedText text;
  text.append(TextRun::image(box));
  TextRun plain = TextRun::plain(" I agree to the ");
  text.append(plain);
  TextRun link = TextRun::plain("terms");
  link.underline = true;
  link.color = Color{0, 0, 1, 1};
  link.tag = "link";
  text.append(link);

  auto label = std::make_shared<Label>();
  label->setAttributedText(text);
  label->setFont(Font::system(14));
  Size fit = label->sizeThatFits({0, 0});
  // The frame is taller than the single line, so the centred text leaves a gap above it. The
  // points at y 15 hit the line, while the one at y 1 falls in the gap.
  label->setFrame({0, 0, fit.width, 30});
  // An attached image stands in the text as U+FFFC, the object replacement character, which takes
  // three bytes in UTF-8.
  EXPECT_EQ(label->text(), "\xEF\xBF\xBC I agree to the terms");
  // The image is 16 points wide, so x 8 is its middle.
  EXPECT_EQ(label->runIndexAt({8, 15}), 0u) << "the image";
  EXPECT_EQ(label->runIndexAt({60, 15}), 1u);
  EXPECT_EQ(label->runIndexAt({fit.width - 5, 15}), 2u) << "the link";
  EXPECT_FALSE(label->runIndexAt({fit.width + 20, 15}));
  EXPECT_FALSE(label->runIndexAt({10, 1})) << "above the centred line";
}

}  // namespace
}  // namespace platform

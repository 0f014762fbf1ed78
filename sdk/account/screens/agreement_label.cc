/*
 * Builds the agreement line as three text runs and tells taps apart by the index of the run they
 * hit. The ticked flag drives the look: setTicked stores it and rebuild makes the whole text anew
 * from it. A touch goes from touchesEnded to tapAt, which toggles the box or runs the link
 * handler.
 */
#include "sdk/account/screens/agreement_label.h"

#include "platform/uikit/colors.h"
#include "platform/uikit/responder.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {
// Run order of the line.
constexpr std::size_t kBoxRun = 0;
// Both indexes refer to the list at the end of rebuild: box 0, text 1, link 2. Reordering or
// adding runs there means changing them here, or taps act on the wrong run.
constexpr std::size_t kLinkRun = 2;
}  // namespace

AgreementLabel::AgreementLabel(UiStyle& style) : style_(style) {
  setUserInteractionEnabled(true);
  setFont(platform::Font::system(kFontSize));
  setTextColor(style_.secondaryTextColor());
  setTextAlignment(platform::TextAlignment::center);
  // A longer translation wraps onto a second line instead of cutting the link short.
  setNumberOfLines(2);
  setAccessibilityIdentifier("agreementLabel");
  rebuild();
}

void AgreementLabel::setTicked(bool ticked) {
  ticked_ = ticked;
  rebuild();
}

void AgreementLabel::rebuild() {
  UiStyle& style = style_;
  const platform::Color boxColor = ticked_ ? style.themeColor() : platform::colors::lightGray;
  const std::string& boxName =
      ticked_ ? style.strings().agreementBoxTickedIconName() : style.strings().agreementBoxIconName();
  platform::TextRun box;
  if (platform::ImagePtr image = bundleImage(style.environment(), boxName)) {
    box = platform::TextRun::image(image->tinted(boxColor), {kBoxSize, kBoxSize});
  } else {
    // Without the bundle's box images the box is drawn as a character.
    box = platform::TextRun::plain(ticked_ ? "\u2611" : "\u2610");
    box.color = boxColor;
    // 12 + 4 gives 16 points, the same as kBoxSize, so the character takes about the room of the
    // image.
    box.font = platform::Font::system(kFontSize + 4);
  }
  box.tag = "box";
  platform::TextRun text = platform::TextRun::plain(" " + style.texts().agreementText() + " ");
  platform::TextRun link = platform::TextRun::plain(style.texts().agreementLinkText());
  link.underline = true;
  link.color = style.themeColor();
  link.tag = "link";
  setAttributedText(platform::AttributedText({box, text, link}));
}

void AgreementLabel::tapAt(platform::Point point) {
  auto run = runIndexAt(point);
  // A tap outside the runs does nothing. The plain text, run 1, matches neither branch below, so
  // tapping it does not tick the box.
  if (!run) return;
  if (*run == kBoxRun) {
    setTicked(!ticked_);
  } else if (*run == kLinkRun && link_) {
    link_();
  }
}

void AgreementLabel::touchesEnded(const platform::TouchList& touches, const platform::Event& event) {
  if (!touches.empty() && touches.front()) tapAt(touches.front()->location(this));
  platform::Label::touchesEnded(touches, event);
}

}  // namespace sdk

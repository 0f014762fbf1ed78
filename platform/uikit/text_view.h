/*
 * Holds one string in one font and colour, and ties editing to keyboard focus: gaining focus opens
 * an editing session, losing it closes the session, and the typing calls work only in between. A
 * delegate hears of the start, each typed change and the end, and may refuse a change beforehand.
 * Setting the text directly bypasses both the focus check and the delegate.
 */
#pragma once
// A scrollable, multi-line text: read-only or editable. An editable text view takes focus
// on a tap and brings up the keyboard like a text field.

#include <memory>
#include <string>
#include <string_view>

#include "platform/uikit/font.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/text_measurement.h"

namespace platform {

class TextView;

// Each method has a default that accepts or ignores the event, so a delegate overrides just what
// it needs.
class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual void textViewDidBeginEditing(TextView& view) {}
  virtual void textViewDidEndEditing(TextView& view) {}
  // The offsets count bytes of the UTF-8 text, and returning false leaves the text as it was.
  // Deleting a two-byte letter after "ab" arrives as location 2, length 2 and an empty
  // replacement.
  virtual bool shouldChangeText(TextView& view, size_t location, size_t length, const std::string& replacement) {
    return true;
  }
  virtual void textViewDidChange(TextView& view) {}
};

class TextView : public ScrollView {
 public:
  TextView();
  explicit TextView(const Rect& frame);
  std::string_view className() const override { return "UITextView"; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color) { textColor_ = color; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
  bool isEditable() const { return editable_; }
  // Turning editing off while the view is focused also asks it to give up focus.
  void setEditable(bool editable);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  // Space around the text inside the view (default 8 above and below, 5 at the sides).
  const EdgeInsets& textContainerInset() const { return inset_; }
  void setTextContainerInset(const EdgeInsets& inset);
  // Held weakly, so the caller must keep the delegate alive. Once it is gone, edits go ahead
  // without asking.
  void setTextViewDelegate(std::weak_ptr<TextViewDelegate> delegate) { textDelegate_ = std::move(delegate); }

  // Returns whether the text changed: false for empty input, without focus, when read-only or when
  // the delegate refuses.
  bool insertText(std::string_view text);
  bool deleteBackward();

  bool canBecomeFirstResponder() const override { return editable_ && !isHidden(); }
  bool usesKeyboard() const override { return editable_; }
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  void touchesEnded(const TouchList& touches, const Event& event) override;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void draw(Canvas& canvas, const Rect& rect) const override;

 private:
  bool replace(size_t location, size_t length, const std::string& replacement);
  // The size of the text wrapped to `width` less the side insets. The insets are not part of the
  // result, so callers add them back.
  Size textSize(double width) const;

  std::string text_;
  Font font_ = Font::system(12);
  Color textColor_{0, 0, 0, 1};
  TextAlignment alignment_ = TextAlignment::natural;
  // editing_ follows the focus callbacks, while editable_ is the owner's setting; typing needs
  // both.
  bool editable_ = true, selectable_ = true, editing_ = false;
  EdgeInsets inset_{8, 5, 8, 5};
  std::weak_ptr<TextViewDelegate> textDelegate_;
};

}  // namespace platform

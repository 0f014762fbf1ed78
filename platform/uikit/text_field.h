#pragma once
// A one-line text input: text or placeholder, secure entry (drawn as bullets), left and
// right views, a keyboard type. Tapping it (or becomeFirstResponder) gives it focus, which
// brings up the keyboard (the application posts keyboard will-show); giving focus up posts
// will-hide. Typing goes through insertText / deleteBackward / pressReturn, with the
// delegate asked first, and editing-changed actions after.

#include <memory>
#include <string>
#include <string_view>

#include "platform/uikit/control.h"
#include "platform/uikit/font.h"
#include "platform/uikit/text_measurement.h"

namespace platform {

class TextField;

enum class KeyboardType { standard, asciiCapable, numberPad, phonePad, emailAddress, decimalPad, url, numbersAndPunctuation };
enum class ReturnKeyType { standard, go, done, next, search, send };
enum class TextFieldViewMode { never, whileEditing, unlessEditing, always };
enum class TextBorderStyle { none, line, bezel, roundedRect };

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
  virtual void textFieldDidBeginEditing(TextField& field) {}
  virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
  virtual void textFieldDidEndEditing(TextField& field) {}
  // `location` and `length` are byte offsets in the UTF-8 text; false refuses the edit.
  virtual bool shouldChangeCharacters(TextField& field, size_t location, size_t length,
                                      const std::string& replacement) {
    return true;
  }
  virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

class TextField : public Control {
 public:
  TextField();
  explicit TextField(const Rect& frame);
  std::string_view className() const override { return "UITextField"; }

  const std::string& text() const { return text_; }
  // Sets the text without asking the delegate or sending actions (as the platform does).
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
  const Color& placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(const Color& color) { placeholderColor_ = color; }
  const Font& font() const { return font_; }
  void setFont(const Font& font) { font_ = font; }
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color) { textColor_ = color; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure) { secure_ = secure; }
  KeyboardType keyboardType() const { return keyboard_; }
  void setKeyboardType(KeyboardType type) { keyboard_ = type; }
  ReturnKeyType returnKeyType() const { return returnKey_; }
  void setReturnKeyType(ReturnKeyType type) { returnKey_ = type; }
  TextBorderStyle borderStyle() const { return border_; }
  void setBorderStyle(TextBorderStyle style) { border_ = style; }

  void setLeftView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& leftView() const { return leftView_; }
  void setLeftViewMode(TextFieldViewMode mode);
  TextFieldViewMode leftViewMode() const { return leftMode_; }
  void setRightView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& rightView() const { return rightView_; }
  void setRightViewMode(TextFieldViewMode mode);
  TextFieldViewMode rightViewMode() const { return rightMode_; }

  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  bool isEditing() const { return editing_; }

  // Typing while focused (ignored otherwise). Each returns whether the text changed.
  bool insertText(std::string_view text);
  bool deleteBackward();
  // The return key: asks the delegate, then sends editing-did-end-on-exit.
  void pressReturn();
  // What the field shows: the text, or as many bullets as it has characters.
  std::string displayText() const;

  // Where the text, the left view and the right view go.
  Rect textRect() const;
  Rect leftViewRect() const;
  Rect rightViewRect() const;

  bool canBecomeFirstResponder() const override { return isEnabled() && !isHidden(); }
  bool becomeFirstResponder() override;
  // Asks the delegate whether editing may end.
  bool canResignFirstResponder() const override;
  bool usesKeyboard() const override { return true; }
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
  void draw(Canvas& canvas, const Rect& rect) const override;

 protected:
  void touchUpInside(const Touch& touch) override;

 private:
  bool showsView(TextFieldViewMode mode) const;
  bool replace(size_t location, size_t length, const std::string& replacement);

  std::string text_;
  std::string placeholder_;
  Color placeholderColor_{0.78, 0.78, 0.8, 1};
  Font font_ = Font::system(17);
  Color textColor_{0, 0, 0, 1};
  TextAlignment alignment_ = TextAlignment::natural;
  bool secure_ = false;
  KeyboardType keyboard_ = KeyboardType::standard;
  ReturnKeyType returnKey_ = ReturnKeyType::standard;
  TextBorderStyle border_ = TextBorderStyle::none;
  std::shared_ptr<View> leftView_, rightView_;
  TextFieldViewMode leftMode_ = TextFieldViewMode::never, rightMode_ = TextFieldViewMode::never;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool editing_ = false;
};

// Byte length of the last UTF-8 character of `text` (0 for empty text).
size_t lastCharacterLength(std::string_view text);
// Number of UTF-8 characters (code points) in `text`.
size_t characterCount(std::string_view text);

}  // namespace platform

#pragma once
// A search bar: a rounded text field with a magnifier on the left and a clear button on
// the right (shown while there is text), and optionally a cancel button beside it. Every
// change of the text, typed or cleared, reaches the delegate's searchTextDidChange; the
// return key reports a search and gives focus up; cancel empties the text (reporting the
// change), gives focus up, then reports the cancel.
//
// Main thread.

#include <memory>
#include <string>

#include "platform/uikit/view.h"

namespace platform {

class Button;
class SearchBar;
class TextField;

class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  virtual void searchTextDidChange(SearchBar& bar, const std::string& text) {}
  virtual void searchButtonClicked(SearchBar& bar) {}
  virtual void searchCancelled(SearchBar& bar) {}
  virtual void searchDidBeginEditing(SearchBar& bar) {}
  virtual void searchDidEndEditing(SearchBar& bar) {}
};

class SearchBar : public View {
 public:
  static constexpr double kHeight = 44;
  static constexpr double kFieldHeight = 36;
  static constexpr double kInset = 8;
  static constexpr double kFieldCornerRadius = 10;
  static constexpr double kIconSide = 28;

  // Use make(): the parts hold the bar weakly.
  static std::shared_ptr<SearchBar> make();
  std::string_view className() const override { return "UISearchBar"; }

  const std::string& text() const;
  // Sets the text (the clear button follows) without telling the delegate, as the
  // platform does.
  void setText(std::string text);
  const std::string& placeholder() const;
  void setPlaceholder(std::string placeholder);

  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButton(bool shows);
  void setCancelButtonTitle(std::string title);
  void setTintColor(const Color& color);

  void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }

  // Empties the text (reporting the change when there was text); keeps the focus.
  void clear();
  // What the cancel button does.
  void cancel();

  const std::shared_ptr<TextField>& textField() const { return field_; }
  const std::shared_ptr<Button>& clearButton() const { return clear_; }
  const std::shared_ptr<Button>& cancelButton() const { return cancel_; }

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit SearchBar(Key);

 private:
  void attach();
  void textChanged();
  void updateClearButton();

  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> clear_;
  std::shared_ptr<Button> cancel_;
  bool showsCancel_ = false;
  std::weak_ptr<SearchBarDelegate> delegate_;
};

}  // namespace platform

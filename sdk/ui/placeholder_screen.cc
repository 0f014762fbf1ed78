/*
 * Adds to the base screen one title label, its text looked up by screen kind.
 */
#include "sdk/ui/placeholder_screen.h"

#include "platform/uikit/label.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

void PlaceholderScreen::viewDidLoad() {
  SdkScreenController::viewDidLoad();
  UiStyle& style = UiStyle::shared();
  const platform::Json& names = style.strings().screenKindNames();
  auto index = static_cast<size_t>(kind_);
  // A kind past the end of the table, or an entry that is not text, gives an empty title.
  std::string name = index < names.size() && names[index].is_string() ? names[index].get<std::string>() : std::string();
  platform::Font font = style.titleFont();
  title_ = style.makeLabel(name, font.size, style.accentColor(), font.weight);
  title_->setNumberOfLines(1);
  auto v = view();
  double top = style.navButtonMargin();
  double height = style.navButtonSize();
  // Margin 10 and button 30 give an inset of 40, so a 300 wide view leaves 220.
  double inset = top + height;
  title_->setFrame({inset, top, std::max(0.0, v->bounds().width() - 2 * inset), height});
  title_->setAutoresizingMask(platform::flexibleWidth | platform::flexibleBottomMargin);
  v->addSubview(title_);
}

}  // namespace sdk

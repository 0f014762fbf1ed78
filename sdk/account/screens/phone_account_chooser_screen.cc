/*
 * Lets the player pick one of several accounts. viewDidLoad copies the usable names out of the
 * params into names_, and the table draws its rows from that list through the data source methods.
 * A tap moves marked_ and reloads the table; confirm passes the marked name and the original
 * choice to the delegate. names_ is filled only in viewDidLoad, and marked_ is either empty or a
 * valid index into it.
 */
#include "sdk/account/screens/phone_account_chooser_screen.h"

#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "sdk/account/login_screen_actions.h"
#include "sdk/base/phone_account_choice.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/ui/screen_string_table.h"
#include "sdk/ui/screen_ui_texts.h"
#include "sdk/base/string_table.h"
#include "sdk/ui/ui_style.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {
constexpr platform::Color kRowTextColor{0.25, 0.25, 0.25, 1};
constexpr double kButtonGap = 12;
}  // namespace

void PhoneAccountChooserScreen::viewDidLoad() {
  SdkScreenController::viewDidLoad();
  auto& style = UiStyle::shared();
  const std::string nameKey = ResourceBundleLoader::stringTableAs<StringTable>()->userNameKey();
  // With no params, or accounts that are missing or not an array, names_ stays empty and the
  // screen comes up with no rows.
  if (const auto* choice = paramsAs<PhoneAccountChoice>(); choice && choice->accounts && choice->accounts->is_array()) {
    for (const auto& account : *choice->accounts) {
      if (!account.is_object()) continue;
      auto it = account.find(nameKey);
      // Skipped entries leave no gap, so a row number is an index into names_ and not into the
      // params' accounts: with the second of three unnamed, the third is row 1. This is why
      // confirm passes on a name and not an index.
      if (it != account.end() && it->is_string() && !it->get<std::string>().empty()) names_.push_back(it->get<std::string>());
    }
  }
  // The first row starts out marked, so confirm works without a tap; an empty list leaves nothing
  // marked.
  if (!names_.empty()) marked_ = 0;
  title_ = style.makeLabel(style.texts().phoneAccountChooserTitle(), style.strings().screenTitleFontSize(),
                           style.textColor(), platform::FontWeight::bold);
  table_ = std::make_shared<platform::TableView>();
  table_->setAccessibilityIdentifier("accountTable");
  // Needs the screen to be held by a shared_ptr already. The cast down to this class comes first
  // because the two table interfaces are separate bases of it.
  auto self = std::static_pointer_cast<PhoneAccountChooserScreen>(shared_from_this());
  table_->setDataSource(std::static_pointer_cast<platform::TableViewDataSource>(self));
  table_->setTableDelegate(std::static_pointer_cast<platform::TableViewDelegate>(self));
  confirm_ = style.makeFilledButton(style.texts().confirmButtonTitle());
  confirm_->setAccessibilityIdentifier("confirmButton");
  confirm_->addTarget(platform::controlEventTouchUpInside, [this](platform::Control&) { confirm(); });
  cancel_ = style.makeOutlinedButton(style.texts().cancelButtonTitle());
  cancel_->setAccessibilityIdentifier("cancelButton");
  cancel_->addTarget(platform::controlEventTouchUpInside, [this](platform::Control&) { cancel(); });
  for (const auto& v : std::vector<std::shared_ptr<platform::View>>{title_, table_, confirm_, cancel_})
    view()->addSubview(v);
}

void PhoneAccountChooserScreen::viewDidLayoutSubviews() {
  SdkScreenController::viewDidLayoutSubviews();
  auto& style = UiStyle::shared();
  auto b = view()->bounds();
  double inset = style.strings().formSideInset();
  double height = style.strings().formFieldHeight();
  double top = style.navButtonMargin() * 2 + style.navButtonSize();
  // The same space is kept free on both sides, so the title clears a navigation button and stays
  // centred.
  double side = style.navButtonMargin() + style.navButtonSize();
  double width = std::max(0.0, b.size.width - 2 * inset);
  title_->setFrame({side, style.navButtonMargin(), std::max(0.0, b.size.width - 2 * side), style.navButtonSize()});
  // Never above the top of the table area, even in a view too low for everything; the table's
  // height then drops to 0.
  double buttonsTop = std::max(top, b.size.height - inset - height);
  // The rows' texts and checkmarks line up with the buttons' edges below.
  const double margin = platform::TableViewCell::kContentMargin;
  table_->setFrame({inset - margin, top, width + 2 * margin, std::max(0.0, buttonsTop - kButtonGap - top)});
  // With a width of 300 each button gets (300 - 12) / 2 = 144; confirm starts 156 after the inset
  // and ends level with the table's contents.
  double half = std::max(0.0, (width - kButtonGap) / 2);
  cancel_->setFrame({inset, buttonsTop, half, height});
  confirm_->setFrame({inset + half + kButtonGap, buttonsTop, half, height});
}

int PhoneAccountChooserScreen::numberOfRows(platform::TableView&, int) { return static_cast<int>(names_.size()); }

std::shared_ptr<platform::TableViewCell> PhoneAccountChooserScreen::cellForRow(platform::TableView&,
                                                                               const platform::IndexPath& indexPath) {
  auto cell = std::make_shared<platform::TableViewCell>();
  auto row = static_cast<std::size_t>(indexPath.row);
  cell->textLabel()->setText(names_.at(row));
  cell->textLabel()->setFont(platform::Font::system(kRowFontSize));
  cell->textLabel()->setTextColor(kRowTextColor);
  cell->setTintColor(UiStyle::shared().themeColor());
  // An empty marked_ equals no row, so no checkmark is drawn then.
  cell->setAccessoryType(marked_ == row ? platform::TableViewCellAccessory::checkmark
                                        : platform::TableViewCellAccessory::none);
  return cell;
}

void PhoneAccountChooserScreen::didSelectRow(platform::TableView& table, const platform::IndexPath& indexPath) {
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= names_.size()) return;
  marked_ = static_cast<std::size_t>(indexPath.row);
  // Redraws the rows so that the checkmark also leaves the row that had it before.
  table.reloadData();
}

void PhoneAccountChooserScreen::confirm() {
  // Keep what the action needs: closing the screen releases it.
  auto core = delegateAs<LoginScreenActions>();
  const auto* params = paramsAs<PhoneAccountChoice>();
  // A full copy, because params points at data that goes away with the screen.
  PhoneAccountChoice choice = params ? *params : PhoneAccountChoice{};
  // Stays empty when there are no rows; confirm then does no more than close the screen.
  std::optional<std::string> name = marked_ ? std::optional<std::string>(names_[*marked_]) : std::nullopt;
  // Comes before the action: if the action opened a window of its own first, dismissTop would take
  // that one away instead.
  WindowManager::shared().dismissTop();
  if (core && name) core->choosePhoneAccount(choice, *name);
}

// The delegate is not told, so the action behind the choice is simply not started.
void PhoneAccountChooserScreen::cancel() { WindowManager::shared().dismissTop(); }

}  // namespace sdk

/*
 * Shows the panel on which a player picks a payment channel, and turns the pick into a row mark,
 * an optional promotion header and the amount on the pay button. viewDidLoad places the title, the
 * button and the list, then selects row 0 by hand; from there didSelectRow keeps selectedIndex_,
 * the header and the button title in step. Rows and amounts are read from the order in the
 * screen's params at each use, so nothing is cached apart from the index. Paying and closing share
 * the answered_ flag, read the delegate first, take the window down and then report.
 */
#include "sdk/payment/pay_channel_screen.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/environment.h"
#include "platform/uikit/application.h"
#include "platform/uikit/attributed_text.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/device_profile.h"
#include "platform/uikit/font.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_measurement.h"
#include "sdk/base/value_utils.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/payment/pay_channel_actions.h"
#include "sdk/payment/payment_strings.h"
#include "sdk/payment/payment_texts.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/remote_image_loader.h"
#include "sdk/ui/ui_style.h"
#include "sdk/ui/window_manager.h"

namespace sdk {

namespace {

// The system's grouped-background grey and its orange.
constexpr platform::Color kSystemGray6{242.0 / 255, 242.0 / 255, 247.0 / 255, 1};
constexpr platform::Color kSystemOrange{1, 149.0 / 255, 0, 1};

// The promotion header: its height, its two lines' tops and height, the caption's and the
// value's distance from the sides, the caption's size.
constexpr double kHeaderHeight = 65;
// The two lines stack without a gap: 5 + 30 = 35 is the second top, and 35 + 30 = 65 fills the
// header. Change these values and kHeaderHeight together.
constexpr double kHeaderFirstLineTop = 5;
constexpr double kHeaderSecondLineTop = 35;
constexpr double kHeaderLineHeight = 30;
constexpr double kHeaderCaptionInset = 12;
constexpr double kHeaderValueInset = 10;
constexpr double kHeaderCaptionSize = 15;
// Used for a whole description that held a marker, its plain parts too, in place of the configured
// description size.
constexpr double kHighlightSize = 14;
constexpr double kBorderWidth = 1;
// A title wider than its room shrinks down to this share of the style's title size;
// past it, it is cut short.
constexpr double kTitleMinimumScale = 0.75;

// Looked up in the current environment on each call and not kept, so a changed environment is
// picked up by the next call.
const PaymentStrings& strings() {
  return platform::Environment::current()->shared<SdkRuntimeState>().strings().view<PaymentStrings>();
}
const PaymentTexts& texts() {
  return platform::Environment::current()->shared<SdkRuntimeState>().uiTexts().view<PaymentTexts>();
}

// Absent and empty text become the same to callers. The result refers to the optional's own
// string, so that optional must outlive it; don't pass a temporary.
const std::string& textOf(const std::optional<std::string>& text) {
  static const std::string kEmpty;
  return text ? *text : kEmpty;
}

// "%@" in `format` replaced by `value` (the format itself when it has none).
std::string fill(const std::string& format, const std::string& value) {
  // Replaces the first "%@" alone and does not scan the inserted value again: fill("%@:", "Bonus")
  // gives "Bonus:". The 2 below is the length of "%@".
  auto at = format.find("%@");
  if (at == std::string::npos) return format;
  return format.substr(0, at) + value + format.substr(at + 2);
}

void eraseAll(std::string& text, const std::string& marker) {
  // An empty marker is found at any position and erases nothing, so without this return the loop
  // below would never end.
  if (marker.empty()) return;
  // The search resumes at the place of the erasure, not past it, because the following text has
  // moved there: "[[[[" loses both of its markers.
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
}

}  // namespace

// Positions are bytes of the text as shown. With "[[" and "]]", "get [[10% more]] today" has open
// = 4 and close = 14, so the inner part is 14 - 4 - 2 = 8 bytes, and the result is "get 10% more
// today" with start 4 and length 8.
HighlightedText splitHighlight(const std::string& text, const std::string& openMarker,
                               const std::string& closeMarker) {
  HighlightedText out;
  // A missing marker makes a range impossible, so the text passes through untouched, even where it
  // holds the other marker.
  if (openMarker.empty() || closeMarker.empty()) {
    out.text = text;
    return out;
  }
  auto open = text.find(openMarker);
  // The closing marker is searched for after the opening one, so in "]]back[[" the early "]]" does
  // not count and the text falls into the branch without a range.
  auto close = open == std::string::npos ? std::string::npos : text.find(closeMarker, open + openMarker.size());
  if (open == std::string::npos || close == std::string::npos) {
    // One marker alone gives no range: shown as plain text without it.
    out.text = text;
    eraseAll(out.text, openMarker);
    eraseAll(out.text, closeMarker);
    return out;
  }
  std::string before = text.substr(0, open);
  std::string inner = text.substr(open + openMarker.size(), close - open - openMarker.size());
  std::string after = text.substr(close + closeMarker.size());
  // Further markers are stripped from each part before the sizes are taken, which keeps the range
  // right for the shown text: "]]a[[b]]" gives "ab" with start 1, not 3.
  for (auto* part : {&before, &inner, &after}) {
    eraseAll(*part, openMarker);
    eraseAll(*part, closeMarker);
  }
  out.text = before + inner + after;
  out.highlightStart = before.size();
  out.highlightLength = inner.size();
  return out;
}

// The paying text must hold no "%@" of its own, since fill would put the amount there and leave
// the appended one standing.
std::string payButtonTitle(const std::string& payingText, const std::string& amount) {
  return fill(payingText + " %@", amount);
}

// ---- PayChannelCell ---------------------------------------------------------------

PayChannelCell::PayChannelCell() {
  UiStyle& style = UiStyle::shared();
  const PaymentStrings& s = strings();
  // Selection is shown by setSelected through the mark and the card's border, so the table's own
  // selection look is turned off.
  setSelectionStyle(platform::TableViewCellSelectionStyle::none);
  // The row draws its own parts.
  textLabel()->setHidden(true);
  detailTextLabel()->setHidden(true);
  imageView()->setHidden(true);
  // Left clear so that the list's background shows in the margins around the white card.
  setBackgroundColor(platform::colors::clear);
  auto card = contentView();
  card->setBackgroundColor(platform::colors::white);
  card->setClipsToBounds(true);
  card->setCornerRadius(s.payChannelCornerRadius());
  // The colour is set once here; setSelected shows or hides the border through its width alone.
  card->setBorderColor(style.themeColor());

  icon_ = std::make_shared<platform::ImageView>();
  icon_->setCornerRadius(s.payChannelIconCornerRadius());
  icon_->setClipsToBounds(true);
  icon_->setTintColor(style.themeColor());
  icon_->setAccessibilityIdentifier("payChannelIcon");
  card->addSubview(icon_);

  name_ = std::make_shared<platform::Label>();
  name_->setFont(platform::Font::boldSystem(s.payChannelNameFontSize()));
  name_->setTextColor(platform::colors::darkGray);
  card->addSubview(name_);

  description_ = std::make_shared<platform::Label>();
  description_->setTextColor(platform::colors::lightGray);
  card->addSubview(description_);

  mark_ = std::make_shared<platform::Button>();
  // The button serves for its normal and selected images. With interaction off, a tap on it is
  // left to the row, which does the selecting.
  mark_->setUserInteractionEnabled(false);
  mark_->setImage(bundleImage(s.payChannelMarkImageName()));
  // Template rendering draws the image in the tint colour, so the selected mark takes the theme
  // colour set below. Without such an image no selected state is set.
  if (auto selected = bundleImage(s.payChannelSelectedMarkImageName()))
    mark_->setImage(selected->withRenderingMode(platform::ImageRenderingMode::alwaysTemplate),
                    platform::controlStateSelected);
  mark_->setTintColor(style.themeColor());
  mark_->setAccessibilityIdentifier("payChannelMark");
  card->addSubview(mark_);
}

// Fills the row from one channel; absent fields count as empty text. The description takes one of
// three ways: hidden when blank, one plain text when it holds no marker, or separately styled
// runs.
void PayChannelCell::show(const PayChannel& channel) {
  name_->setText(textOf(channel.name));
  auto& loader = platform::Environment::current()->shared<RemoteImageLoader>();
  // The picture may arrive after this call has returned, so the loader is given the view to fill.
  loader.setImage(icon_, textOf(channel.iconUrl));

  const std::string& text = textOf(channel.description);
  // The hidden flag is also what layoutSubviews reads to decide between one centred line and two.
  description_->setHidden(isBlank(text));
  if (description_->isHidden()) {
    description_->setText("");
  } else {
    const PaymentStrings& s = strings();
    HighlightedText split = splitHighlight(text, texts().payChannelHighlightOpenMarker(),
                                           texts().payChannelHighlightCloseMarker());
    // Stripping markers only ever shortens the text, so an equal length means that none was there.
    // "[[x" becomes "x", 1 byte against 3, and takes the other branch although nothing is
    // highlighted.
    if (!split.hasHighlight() && split.text.size() == text.size()) {
      description_->setFont(platform::Font::system(s.payChannelDescriptionFontSize()));
      description_->setTextColor(platform::colors::lightGray);
      description_->setText(split.text);
    } else {
      platform::Font plain = platform::Font::system(kHighlightSize);
      auto run = [&](std::string part, platform::Font font, platform::Color color) {
        platform::TextRun r = platform::TextRun::plain(std::move(part));
        r.font = font;
        r.color = color;
        return r;
      };
      platform::AttributedText attributed;
      const std::string& t = split.text;
      // Empty runs are left out. "get 10% more today" with start 4 and length 8 becomes bytes 0 to
      // 4 plain, 4 to 12 bold in the theme colour, and 12 to 18 plain.
      if (split.highlightStart > 0)
        attributed.append(run(t.substr(0, split.highlightStart), plain, platform::colors::lightGray));
      if (split.hasHighlight())
        attributed.append(run(t.substr(split.highlightStart, split.highlightLength),
                              platform::Font::boldSystem(kHighlightSize), UiStyle::shared().themeColor()));
      // Without a highlight both numbers are 0, so the run from here on covers the whole text.
      std::size_t end = split.highlightStart + split.highlightLength;
      if (end < t.size()) attributed.append(run(t.substr(end), plain, platform::colors::lightGray));
      description_->setFont(plain);
      description_->setAttributedText(std::move(attributed));
    }
  }
  // New texts have new heights, and a description that appears or goes moves the name, so the
  // frames must be worked out again.
  setNeedsLayout();
}

// The look depends on `selected` alone, so a repeated call gives the same result; didSelectRow may
// call this for a row that is already selected.
void PayChannelCell::setSelected(bool selected) {
  platform::TableViewCell::setSelected(selected);
  mark_->setSelected(selected);
  contentView()->setBorderWidth(selected ? kBorderWidth : 0);
}

void PayChannelCell::layoutSubviews() {
  // The base goes first so that the card frame set below is the one that stays.
  platform::TableViewCell::layoutSubviews();
  const PaymentStrings& s = strings();
  // The row shows as a card inset from the row's edges by the margins.
  platform::Rect b = bounds();
  double mx = s.payChannelRowMarginX(), my = s.payChannelRowMarginY();
  platform::Rect card{mx, my, std::max(0.0, b.width() - 2 * mx), std::max(0.0, b.height() - 2 * my)};
  contentView()->setFrame(card);
  double inset = s.payChannelInset();
  double h = card.height();
  // The icon shrinks with a low card so that it never stands out of it.
  double iconSide = std::min(s.payChannelIconSize(), h);
  icon_->setFrame({inset, (h - iconSide) / 2, iconSide, iconSide});
  double markSide = s.payChannelMarkSize();
  mark_->setFrame({card.width() - inset - markSide, (h - markSide) / 2, markSide, markSide});
  double x = inset + iconSide + inset;
  // The texts get what is left between icon and mark, less one inset on each side. For a card 300
  // wide with inset 10, icon 40 and mark 20, x is 60, the mark starts at 270 and the width is 270
  // - 10 - 60 = 200.
  double width = std::max(0.0, mark_->frame().minX() - inset - x);
  double nameHeight = name_->sizeThatFits({width, 0}).height;
  if (description_->isHidden()) {
    name_->setFrame({x, (h - nameHeight) / 2, width, nameHeight});
    return;
  }
  double descriptionHeight = description_->sizeThatFits({width, 0}).height;
  // Name, a gap of 2 and description are centred as one block. With h = 60 and heights 20 and 16,
  // top is (60 - 20 - 16 - 2) / 2 = 11, and the block ends at 49, again 11 from the edge.
  double top = (h - nameHeight - descriptionHeight - 2) / 2;
  name_->setFrame({x, top, width, nameHeight});
  description_->setFrame({x, top + nameHeight + 2, width, descriptionHeight});
}

// ---- PayChannelScreen -------------------------------------------------------------

PayChannelScreen::PayChannelScreen() = default;

// The params may hold the order in three forms, and a shared pointer to const is a different type
// from one to non-const, so each is tried in turn. A null pointer falls through to the empty
// order. The reference leads into the params or to the static, so use it while the params stay in
// place.
const CreatedOrder& PayChannelScreen::order() const {
  static const CreatedOrder kNone;
  if (auto* order = paramsAs<CreatedOrder>()) return *order;
  if (auto* shared = paramsAs<std::shared_ptr<CreatedOrder>>(); shared && *shared) return **shared;
  if (auto* shared = paramsAs<std::shared_ptr<const CreatedOrder>>(); shared && *shared) return **shared;
  return kNone;
}

std::string PayChannelScreen::orderAmount() const {
  // An absent amount falls back to the price, while one that is present but empty is shown as it
  // is.
  return order().amount ? *order().amount : textOf(order().price);
}

// Entries of the list may be null, so callers check each before use. An order without a list gives
// a static empty one, which lets this return a reference.
const std::vector<std::shared_ptr<PayChannel>>& PayChannelScreen::channels() const {
  static const std::vector<std::shared_ptr<PayChannel>> kNone;
  const auto& list = order().channels;
  return list ? *list : kNone;
}

void PayChannelScreen::viewDidLoad() {
  // The base runs first because the steps below use its view and its close button's frame. The
  // order after that matters too: the list is fitted between title and button, and the first
  // selection needs both the list and the button.
  SdkScreenController::viewDidLoad();
  UiStyle& style = UiStyle::shared();
  const PaymentStrings& s = strings();
  auto panel = view();
  backButton()->setHidden(true);
  closeButton()->setHidden(false);
  panel->setClipsToBounds(true);
  panel->setCornerRadius(s.payChannelCornerRadius());
  // The frames are worked out for the size at load time; the autoresizing masks carry them over to
  // later sizes.
  const platform::Rect b = panel->bounds();

  // The title, centred, level with the close button.
  const double titleHeight = s.payChannelTitleHeight();
  const platform::Rect close = closeButton()->frame();
  // The same inset is kept on both sides, which leaves the title centred in the panel although
  // only one side has a button. A close button 44 wide with margin 8 gives 60, so a panel of 300
  // leaves 180 for the title.
  const double titleInset = close.width() + 2 * style.navButtonMargin();
  title_ = std::make_shared<platform::Label>(texts().payChannelTitle());
  title_->setFont(style.titleFont());
  title_->setTextColor(style.textColor());
  title_->setTextAlignment(platform::TextAlignment::center);
  title_->setFrame({titleInset, close.midY() - titleHeight / 2, std::max(0.0, b.width() - 2 * titleInset), titleHeight});
  title_->setAutoresizingMask(platform::flexibleWidth | platform::flexibleBottomMargin);
  title_->setAccessibilityIdentifier("payChannelTitle");
  panel->addSubview(title_);
  // Needs the label's text and frame, as it measures one against the other.
  fitTitleFont();

  // The pay button across the bottom.
  const double buttonHeight = s.payChannelButtonHeight();
  // This title with the order's amount lasts only when there are no channels; otherwise the
  // selection at the end of this method replaces it.
  payButton_ = style.makeFilledButton(payButtonTitle(texts().payChannelPayText(), orderAmount()));
  payButton_->setCornerRadius(0);
  payButton_->setFrame({0, b.height() - buttonHeight, b.width(), buttonHeight});
  payButton_->setAutoresizingMask(platform::flexibleWidth | platform::flexibleTopMargin);
  payButton_->setAccessibilityIdentifier("payButton");
  // The screen owns the button and the button owns this action, so a strong pointer here would
  // form a cycle that keeps the screen alive.
  std::weak_ptr<platform::ViewController> weak = weak_from_this();
  payButton_->addTarget(platform::controlEventTouchUpInside, [weak](platform::Control&) {
    if (auto self = std::static_pointer_cast<PayChannelScreen>(weak.lock())) self->payTapped();
  });
  panel->addSubview(payButton_);

  // The channel list between them.
  const double top = title_->frame().maxY() + s.payChannelGap();
  table_ = std::make_shared<platform::TableView>();
  table_->setFrame({0, top, b.width(), std::max(0.0, payButton_->frame().minY() - top)});
  table_->setAutoresizingMask(platform::flexibleWidth | platform::flexibleHeight);
  table_->setBackgroundColor(kSystemGray6);
  table_->setContentInset({0, 0, 10, 0});
  table_->setShowsSeparators(false);
  table_->setRowHeight(s.payChannelRowHeight());
  table_->setAccessibilityIdentifier("payChannelTable");
  // shared_from_this works only once a shared_ptr owns the screen, so create it through one before
  // its view loads.
  auto self = std::dynamic_pointer_cast<PayChannelScreen>(shared_from_this());
  table_->setDataSource(std::static_pointer_cast<platform::TableViewDataSource>(self));
  table_->setTableDelegate(std::static_pointer_cast<platform::TableViewDelegate>(self));
  panel->addSubview(table_);
  // The rows must be loaded before row 0 can be selected.
  table_->reloadData();

  // didSelectRow is called by hand so that the header, the amount and the index are right from the
  // start. With no channels the index stays 0, and payTapped finds nothing at it.
  if (!channels().empty()) {
    table_->selectRow({0, 0}, false);
    didSelectRow(*table_, {0, 0});
  }
}

void PayChannelScreen::viewWillAppear(bool animated) {
  // Stored before the base call, so that a cardFrame call made during it already follows the new
  // orientation.
  auto* app = platform::Application::current();
  auto orientation = app ? app->statusBarOrientation() : platform::InterfaceOrientation::unknown;
  portraitLayout_ = platform::isPortrait(orientation);
  SdkScreenController::viewWillAppear(animated);
}

void PayChannelScreen::viewDidLayoutSubviews() {
  SdkScreenController::viewDidLayoutSubviews();
  // The label may have a new width after layout, so the font is fitted again.
  fitTitleFont();
}

void PayChannelScreen::fitTitleFont() {
  // A layout pass may come before viewDidLoad has made the title.
  if (!title_) return;
  // Each pass starts from the style's full size, not from the current one, so a title that was
  // shrunk can grow again when the panel widens.
  const platform::Font base = UiStyle::shared().titleFont();
  const std::string text = title_->text();
  const double room = title_->bounds().width();
  auto width = [&](const platform::Font& font) { return std::ceil(platform::measureText(text, font).width); };
  platform::Font font = base;
  const double needed = width(base);
  // A label without width says nothing about the room, so the full size is kept until it has one.
  if (needed > room && room > 0) {
    // From the proportional size down in half points until the text fits (text width
    // does not scale exactly with the size), never under the minimum scale.
    const double smallest = base.size * kTitleMinimumScale;
    // For size 20, needed 200 and room 168, the proportion gives 16.8, rounded down to 16.5; the
    // loop then tries 16, 15.5 and 15 while the text is still too wide. 15 is the least, 0.75 of
    // 20.
    font.size = std::max(smallest, std::floor(base.size * room / needed * 2) / 2);
    while (font.size - 0.5 >= smallest && width(font) > room) font.size -= 0.5;
  }
  // Only a change asks for another layout pass.
  if (!(title_->font() == font)) title_->setFont(font);
}

// In portrait the panel spans the width and its height is capped; in landscape the two change
// roles. With inset 24 and size 360, landscape bounds of 844 by 390 give a width of 360 at x = 422
// - 180 = 242 and a height of 390 - 48 = 342.
platform::Rect PayChannelScreen::cardFrame(const platform::Rect& bounds) {
  const PaymentStrings& s = strings();
  const double inset = s.payChannelSideInset();
  const double size = s.payChannelPanelSize();
  if (portraitLayout_) {
    double height = std::min(size, std::max(0.0, bounds.height() - 2 * inset));
    return {bounds.minX() + inset, bounds.midY() - height / 2, std::max(0.0, bounds.width() - 2 * inset), height};
  }
  double width = std::min(size, std::max(0.0, bounds.width() - 2 * inset));
  return {bounds.midX() - width / 2, bounds.minY() + inset, width, std::max(0.0, bounds.height() - 2 * inset)};
}

int PayChannelScreen::numberOfRows(platform::TableView&, int) { return static_cast<int>(channels().size()); }

std::shared_ptr<platform::TableViewCell> PayChannelScreen::cellForRow(platform::TableView&,
                                                                      const platform::IndexPath& indexPath) {
  // A new cell each time, never a reused one, so no row carries over another's text or selection
  // look.
  auto cell = std::make_shared<PayChannelCell>();
  const auto& list = channels();
  // A null entry still gets an empty row, which keeps row numbers equal to the indexes into
  // channels().
  if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < list.size() && list[indexPath.row])
    cell->show(*list[indexPath.row]);
  return cell;
}

void PayChannelScreen::didSelectRow(platform::TableView& table, const platform::IndexPath& indexPath) {
  const auto& list = channels();
  // A row outside the list leaves the earlier selection as it was.
  if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= list.size()) return;
  // The table may have no cell for this row, in which case there is only the state below to
  // update.
  if (auto cell = table.cellForRow(indexPath)) cell->setSelected(true);
  selectedIndex_ = static_cast<std::size_t>(indexPath.row);
  // A null entry acts as a channel without any fields: no header, and the order's amount on the
  // button.
  static const PayChannel kEmpty;
  const PayChannel& channel = list[selectedIndex_] ? *list[selectedIndex_] : kEmpty;
  // An absent promotion flag counts as false. The null then handed to the table takes away the
  // header of the channel selected before.
  header_ = channel.hasPromo.value_or(false) ? makePromotionHeader(channel) : nullptr;
  table.setTableHeaderView(header_);
  // A channel without its own amount shows the order's.
  payButton_->setTitle(payButtonTitle(texts().payChannelPayText(),
                                      isBlank(textOf(channel.amount)) ? orderAmount() : *channel.amount));
}

// Clears the row's look alone; the index, header and amount wait for the didSelectRow of the next
// row.
void PayChannelScreen::didDeselectRow(platform::TableView& table, const platform::IndexPath& indexPath) {
  if (auto cell = table.cellForRow(indexPath)) cell->setSelected(false);
}

std::shared_ptr<platform::View> PayChannelScreen::makePromotionHeader(const PayChannel& channel) {
  // The width comes from the list, so the list must exist and have its frame by now.
  const double width = table_->bounds().width();
  auto header = std::make_shared<platform::View>(platform::Rect{0, 0, width, kHeaderHeight});
  header->setAutoresizingMask(platform::flexibleWidth);
  header->setAccessibilityIdentifier("payPromotionHeader");
  // Holds references into the texts and the channel, which both outlast the loop below; nothing is
  // copied.
  struct Line {
    const std::string& caption;
    const std::optional<std::string>& value;
    double top;
  };
  const Line lines[] = {{texts().payChannelFirstPromoCaption(), channel.firstPromoText, kHeaderFirstLineTop},
                        {texts().payChannelSecondPromoCaption(), channel.secondPromoText, kHeaderSecondLineTop}};
  // Caption and value share the line half and half. At width 300 the caption runs from 12 to 150
  // and the value from 150 to 290.
  const double half = width / 2;
  for (const Line& line : lines) {
    auto caption = std::make_shared<platform::Label>(fill("%@:", line.caption));
    caption->setFont(platform::Font::boldSystem(kHeaderCaptionSize));
    caption->setTextColor(platform::colors::darkGray);
    caption->setFrame({kHeaderCaptionInset, line.top, std::max(0.0, half - kHeaderCaptionInset), kHeaderLineHeight});
    header->addSubview(caption);
    // An absent promotion text leaves the value empty, but its caption still shows.
    auto value = std::make_shared<platform::Label>(textOf(line.value));
    value->setTextColor(kSystemOrange);
    value->setTextAlignment(platform::TextAlignment::right);
    value->setFrame({half, line.top, std::max(0.0, half - kHeaderValueInset), kHeaderLineHeight});
    value->setAutoresizingMask(platform::flexibleWidth | platform::flexibleLeftMargin);
    header->addSubview(value);
  }
  return header;
}

void PayChannelScreen::payTapped() {
  // One answer per screen: a second tap while the window goes closes nothing more.
  if (answered_) return;
  answered_ = true;
  // Read what is needed before the window goes: closing may release this screen.
  const auto& list = channels();
  // The copied pointer keeps the channel alive past the release of the screen and its params. An
  // index outside the list, as with no channels, gives null.
  std::shared_ptr<PayChannel> channel =
      selectedIndex_ < list.size() ? list[selectedIndex_] : nullptr;
  auto actions = delegateAs<PayChannelActions>();
  // The window goes before the delegate hears of it: dismissTop takes the topmost window, and one
  // opened by the delegate would be on top by then.
  WindowManager::shared().dismissTop();
  if (!actions) return;
  // An order without channels has nothing to pay: the payment ends as closed.
  if (channel)
    actions->payChannelChosen(*channel);
  else
    actions->payChannelsClosed();
}

// Shares answered_ with payTapped, so whichever comes first decides the answer and the other does
// nothing.
void PayChannelScreen::closeTapped() {
  if (answered_) return;
  answered_ = true;
  // Fetched ahead of the base call, after which the screen may be gone.
  auto actions = delegateAs<PayChannelActions>();
  SdkScreenController::closeTapped();
  if (actions) actions->payChannelsClosed();
}

}  // namespace sdk

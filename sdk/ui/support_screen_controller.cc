/*
 * Shows the support card: two contact rows, a support button, the SDK version and two unmarked
 * corners that open diagnostics and the log. viewDidLoad creates the views once from the string
 * tables, and viewDidLayoutSubviews only positions them, so it can run repeatedly. A tap looks its
 * contact value up again, turns it into a link and hands that to the delegate's LinkActions, or
 * shows a toast when the value is blank. Both corners share one tap-recogniser builder and differ
 * only in the method they call.
 */
#include "sdk/ui/support_screen_controller.h"

#include <algorithm>

#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/string_format.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "sdk/ui/link_actions.h"
#include "sdk/net/app_identity.h"
#include "sdk/base/color_utils.h"
#include "sdk/base/extra_settings.h"
#include "sdk/net/device_record.h"
#include "sdk/base/model.h"
#include "sdk/base/sdk_info.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/server_config.h"
#include "sdk/base/service_settings.h"
#include "sdk/base/string_table.h"
#include "sdk/base/value_utils.h"
#include "sdk/base/ui_texts.h"
#include "sdk/base/url_set.h"
#include "sdk/ui/bundle_image.h"
#include "sdk/ui/diagnostics_info_controller.h"
#include "sdk/ui/log_viewer_controller.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_layer_texts.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {

constexpr double kPadding = 16;
constexpr double kRowHeight = 52;
constexpr double kButtonHeight = 44;
constexpr double kSpacing = 10;

const UiStrings& table() { return SdkRuntimeState::shared().strings().view<UiStrings>(); }
const UiTexts& texts() { return SdkRuntimeState::shared().uiTexts(); }

// Text that cannot be read as a colour gives the fallback, so a bad table entry costs only the
// colour.
platform::Color tableColor(const std::string& hex, const platform::Color& fallback) {
  return colorFromHex(hex).value_or(fallback);
}

// The bundle icon named after the symbol, drawn in the tint colour of its view.
platform::ImagePtr symbolImage(const std::string& name) { return bundleSymbolImage(name); }

// One of the support values: the start-up answer's extra settings hold them; a links
// entry of the server configuration with the same name stands in where those are blank.
template <class Member>
std::string supportValue(std::optional<std::string> ExtraSettings::*extra, Member links) {
  // The two member pointers choose the field, which lets one lookup serve all three values. A
  // blank extra setting counts as missing: blank there and "abc" in the links gives "abc". A links
  // entry is returned as it is, even if blank, so callers still have to check.
  SdkRuntimeState& state = SdkRuntimeState::shared();
  if (const auto& settings = state.extraSettings())
    if (const auto& value = (*settings).*extra; value && !isBlank(*value)) return *value;
  const auto& config = state.serverConfig();
  if (config && config->links)
    if (const auto& value = (*config->links).*links) return *value;
  // Neither source has the value, or neither has been loaded yet.
  return {};
}

// Read when the rows are built and again on each tap. A value that arrives in between is used by
// the tap, while the row's subtitle keeps the text it was made with.
std::string firstContact() { return supportValue(&ExtraSettings::firstContact, &LinkSet::firstContact); }
std::string secondContact() { return supportValue(&ExtraSettings::secondContact, &LinkSet::secondContact); }
std::string supportUrl() { return supportValue(&ExtraSettings::supportUrl, &LinkSet::supportUrl); }

// A missing model, or one that does not turn into an object, becomes an empty object, so callers
// can treat every section alike.
platform::Json dictionaryOf(const Model* model) {
  if (!model) return platform::Json::object();
  platform::Json d = toDictionary(*model);
  return d.is_object() ? d : platform::Json::object();
}

}  // namespace

SupportScreenController::SupportScreenController() = default;
SupportScreenController::~SupportScreenController() = default;

std::shared_ptr<platform::Button> SupportScreenController::makeContactRow(const std::string& symbol,
                                                                         const std::string& title,
                                                                         const std::string& subtitle) {
  const UiStrings& s = table();
  UiStyle& style = UiStyle::shared();
  // Made at a nominal width; the labels keep their insets as the row takes its width.
  constexpr double kNominalWidth = 200, kTextLeft = 48, kTextRight = 12;
  auto row = std::make_shared<platform::Button>(platform::Rect{0, 0, kNominalWidth, kRowHeight});
  row->setBackgroundColor(platform::colors::white);
  row->setCornerRadius(s.supportRowCornerRadius());
  auto icon = std::make_shared<platform::ImageView>();
  icon->setImage(symbolImage(symbol));
  icon->setTintColor(style.themeColor());
  icon->setContentMode(platform::ContentMode::scaleAspectFit);
  // The icon and both labels refuse touches, so that a tap landing on them goes to the row's
  // button underneath.
  icon->setUserInteractionEnabled(false);
  // Centred vertically: (52 - 24) / 2 leaves 14 above and below the icon.
  icon->setFrame({12, (kRowHeight - 24) / 2, 24, 24});
  row->addSubview(icon);
  auto titleLabel = std::make_shared<platform::Label>(title);
  titleLabel->setFont(platform::Font::system(s.supportRowTitleFontSize(), platform::FontWeight::medium));
  titleLabel->setTextColor(tableColor(s.supportRowTitleColor(), platform::colors::black));
  titleLabel->setUserInteractionEnabled(false);
  // The title covers 6 to 28 and the subtitle 28 to 46, which leaves 6 free at both ends of the
  // 52-high row.
  titleLabel->setFrame({kTextLeft, 6, kNominalWidth - kTextLeft - kTextRight, 22});
  // At the nominal width the label is 200 - 48 - 12 = 140 wide. When the row grows to 268 the
  // label grows by the same 68 to 208, and the right inset stays 12.
  titleLabel->setAutoresizingMask(platform::flexibleWidth);
  row->addSubview(titleLabel);
  auto subtitleLabel = std::make_shared<platform::Label>(subtitle);
  subtitleLabel->setFont(platform::Font::system(s.supportRowSubtitleFontSize()));
  subtitleLabel->setTextColor(tableColor(s.supportRowSubtitleColor(), platform::colors::gray));
  subtitleLabel->setUserInteractionEnabled(false);
  subtitleLabel->setFrame({kTextLeft, 28, kNominalWidth - kTextLeft - kTextRight, 18});
  subtitleLabel->setAutoresizingMask(platform::flexibleWidth);
  row->addSubview(subtitleLabel);
  return row;
}

// Call this only once the screen is held by a shared_ptr, as in viewDidLoad: shared_from_this
// throws in a constructor.
std::shared_ptr<platform::View> SupportScreenController::makeCorner(void (SupportScreenController::*action)()) {
  auto corner = std::make_shared<platform::View>();
  // Clear but not hidden, so the corner cannot be seen and still receives touches.
  corner->setBackgroundColor(platform::colors::clear);
  std::weak_ptr<SupportScreenController> weakSelf =
      std::static_pointer_cast<SupportScreenController>(shared_from_this());
  // The view tree owns the recogniser and the recogniser owns this callback, so the screen is
  // captured weakly to avoid a cycle.
  auto tap = std::make_shared<platform::TapGestureRecognizer>([weakSelf, action](platform::GestureRecognizer& g) {
    // A recogniser may report other states too; acting only on the ended one opens the page once
    // per completed gesture.
    if (g.state() != platform::GestureState::ended) return;
    if (auto self = weakSelf.lock()) ((*self).*action)();
  });
  // A tap count of 0 or less in the table is raised to 1, so the recogniser always gets a usable
  // number.
  tap->setNumberOfTapsRequired(static_cast<int>(std::max<std::int64_t>(1, table().supportCornerTapCount())));
  corner->addGestureRecognizer(tap);
  return corner;
}

void SupportScreenController::viewDidLoad() {
  // The base comes first: it sizes the card, adds the back and close buttons and sets the default
  // background, which is replaced below. The button titles are matched to the new colour later, in
  // viewWillAppear.
  SdkScreenController::viewDidLoad();
  const UiStrings& s = table();
  const UiLayerTexts& t = texts().view<UiLayerTexts>();
  UiStyle& style = UiStyle::shared();
  auto v = view();
  v->setBackgroundColor(tableColor(s.supportBackgroundColor(), style.backgroundColor()));

  headerImage_ = std::make_shared<platform::ImageView>();
  headerImage_->setImage(symbolImage(s.supportHeaderSymbolName()));
  headerImage_->setTintColor(style.themeColor());
  headerImage_->setContentMode(platform::ContentMode::scaleAspectFit);
  v->addSubview(headerImage_);
  titleLabel_ = std::make_shared<platform::Label>(t.supportTitle());
  titleLabel_->setFont(platform::Font::boldSystem(s.supportTitleFontSize()));
  titleLabel_->setTextAlignment(platform::TextAlignment::left);
  titleLabel_->setTextColor(tableColor(s.supportTitleColor(), platform::colors::black));
  v->addSubview(titleLabel_);

  firstRow_ = makeContactRow(s.supportFirstRowSymbolName(), t.supportFirstRowTitle(), firstContact());
  secondRow_ = makeContactRow(s.supportSecondRowSymbolName(), t.supportSecondRowTitle(), secondContact());
  std::weak_ptr<SupportScreenController> weakSelf =
      std::static_pointer_cast<SupportScreenController>(shared_from_this());
  // Each button belongs to a view this screen owns, so the actions hold the screen weakly, as the
  // corners do.
  firstRow_->addTarget(platform::controlEventTouchUpInside, [weakSelf](platform::Control&) {
    if (auto self = weakSelf.lock()) self->firstContactTapped();
  });
  secondRow_->addTarget(platform::controlEventTouchUpInside, [weakSelf](platform::Control&) {
    if (auto self = weakSelf.lock()) self->secondContactTapped();
  });
  v->addSubview(firstRow_);
  v->addSubview(secondRow_);

  supportButton_ = style.makeFilledButton(t.supportButtonTitle());
  supportButton_->setCornerRadius(s.supportButtonCornerRadius());
  supportButton_->titleLabel()->setFont(
      platform::Font::system(s.supportButtonFontSize(), platform::FontWeight::medium));
  // The symbol is optional: without an image the button shows its title alone and no padding is
  // set.
  if (auto image = symbolImage(s.supportButtonSymbolName())) {
    supportButton_->setImage(image);
    supportButton_->setImagePadding(s.supportButtonImageMargin());
  }
  supportButton_->addTarget(platform::controlEventTouchUpInside, [weakSelf](platform::Control&) {
    if (auto self = weakSelf.lock()) self->supportTapped();
  });
  v->addSubview(supportButton_);

  versionLabel_ = std::make_shared<platform::Label>(platform::format(s.supportVersionFormat(), SdkInfo::sdkVersion()));
  versionLabel_->setFont(platform::Font::system(s.supportVersionFontSize(), platform::FontWeight::light));
  versionLabel_->setTextAlignment(platform::TextAlignment::left);
  versionLabel_->setTextColor(tableColor(s.supportVersionColor(), platform::colors::gray));
  v->addSubview(versionLabel_);

  // Added after the rows, button and labels, so the corners lie on top and receive the touches
  // wherever they overlap them.
  infoCorner_ = makeCorner(&SupportScreenController::openDiagnostics);
  logCorner_ = makeCorner(&SupportScreenController::openLogViewer);
  v->addSubview(infoCorner_);
  v->addSubview(logCorner_);
  // The back and close buttons stay above everything else.
  v->bringSubviewToFront(backButton().get());
  v->bringSubviewToFront(closeButton().get());
}

void SupportScreenController::viewDidLayoutSubviews() {
  SdkScreenController::viewDidLayoutSubviews();
  // Layout may run before viewDidLoad has made the views. They are all created there together, so
  // checking one of them is enough.
  if (!titleLabel_) return;
  const UiStrings& s = table();
  UiStyle& style = UiStyle::shared();
  platform::Rect b = view()->bounds();
  // The content starts right below the back and close buttons.
  double top = style.navButtonMargin() + style.navButtonSize();
  // A size of 0 or less in the table means 24.
  double symbol = s.supportHeaderSymbolSize() > 0 ? s.supportHeaderSymbolSize() : 24;
  headerImage_->setFrame({kPadding, top, symbol, symbol});
  double titleX = kPadding + symbol + 8;
  // With the 24 symbol the title starts at 16 + 24 + 8 = 48, so a card 300 wide leaves it 300 - 48
  // - 16 = 236. The max keeps the width from going negative on a very narrow view.
  titleLabel_->setFrame({titleX, top, std::max(0.0, b.width() - titleX - kPadding), symbol});
  double width = std::max(0.0, b.width() - 2 * kPadding);
  // With top at 40 and a 24 symbol, the first row starts at 74, the second at 136, the button at
  // 198 and the version at 247, ending at 263. The version sits closer because only half the
  // spacing precedes it.
  double y = top + symbol + kSpacing;
  firstRow_->setFrame({kPadding, y, width, kRowHeight});
  y += kRowHeight + kSpacing;
  secondRow_->setFrame({kPadding, y, width, kRowHeight});
  y += kRowHeight + kSpacing;
  supportButton_->setFrame({kPadding, y, width, kButtonHeight});
  y += kButtonHeight + kSpacing / 2;
  versionLabel_->setFrame({kPadding, y, width, 16});
  double side = s.supportCornerSide() > 0 ? s.supportCornerSide() : 44;
  // Diagnostics open from the bottom right corner, the log from the bottom left. Both squares are
  // measured from the view's current bounds, so they follow a change of size.
  infoCorner_->setFrame({b.width() - side, b.height() - side, side, side});
  logCorner_->setFrame({0, b.height() - side, side, side});
}

void SupportScreenController::openFormatted(const std::string& value, const std::string& format,
                                            const std::string& emptyText) {
  // Checked before formatting: a blank value put into a link format would give a link that is not
  // blank but leads nowhere.
  if (isBlank(value)) {
    Toast::showTop(emptyText);
    return;
  }
  // An empty format means that the value is already a complete link.
  std::string link = format.empty() ? value : platform::format(format, value);
  // With the delegate gone, or one that does not implement LinkActions, the tap has no effect.
  if (auto actions = delegateAs<LinkActions>()) actions->openLink(link);
}

void SupportScreenController::firstContactTapped() {
  openFormatted(firstContact(), table().supportFirstRowLinkFormat(),
                texts().view<UiLayerTexts>().supportFirstRowUnavailable());
}

void SupportScreenController::secondContactTapped() {
  openFormatted(secondContact(), table().supportSecondRowLinkFormat(),
                texts().view<UiLayerTexts>().supportSecondRowUnavailable());
}

void SupportScreenController::supportTapped() {
  // The support value is itself an address, so it goes in with an empty format and is opened
  // unchanged.
  openFormatted(supportUrl(), std::string(), texts().view<UiLayerTexts>().supportButtonUnavailable());
}

platform::Json SupportScreenController::diagnosticsDictionary() {
  const UiStrings& s = table();
  SdkRuntimeState& state = SdkRuntimeState::shared();
  // Stays an empty object when there is no environment to take the bundle from, so the section is
  // still listed.
  platform::Json info = platform::Json::object();
  if (auto* env = platform::Environment::current()) info = env->shared<platform::Bundle>().infoDictionary();
  platform::Json all = platform::Json::object();
  // The table's titles serve as the keys, so they must differ from each other: two equal ones
  // would leave only the later section.
  all[s.diagnosticsInfoDictionaryTitle()] = info;
  // The models may not be loaded yet; dictionaryOf turns a null one into an empty section.
  all[s.diagnosticsServerConfigTitle()] = dictionaryOf(state.serverConfig().get());
  all[s.diagnosticsAppIdentityTitle()] = dictionaryOf(state.appIdentity().get());
  all[s.diagnosticsDeviceRecordTitle()] = dictionaryOf(state.deviceRecord().get());
  all[s.diagnosticsServiceSettingsTitle()] = dictionaryOf(state.serviceSettings().get());
  all[s.diagnosticsUrlSetTitle()] = dictionaryOf(state.urlSet().get());
  return all;
}

void SupportScreenController::openDiagnostics() {
  auto* nav = navigationController();
  // The browser is pushed onto this screen's container, so outside one there is nowhere to show
  // it.
  if (!nav) return;
  auto browser = std::make_shared<DiagnosticsInfoController>();
  // The dictionary is built anew at each opening and shows the state as it was at that moment.
  browser->addSection(diagnosticsDictionary(), "");
  nav->pushViewController(browser, false);
}

void SupportScreenController::openLogViewer() { LogViewerController::showLogViewer(*this); }

}  // namespace sdk

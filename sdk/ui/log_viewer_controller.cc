/*
 * Shows stored log text under a bar the viewer draws itself, and offers menus to pick a day or
 * share files. Reads run as tasks on a serial queue and post their result to the main loop,
 * holding the viewer only weakly. The selected date decides both what is read and which title
 * appears once the read is back. New text asks for a scroll to its end, which waits until layout
 * has given the text view a height. The subviews exist from viewDidLoad on, so code that can run
 * earlier checks for them.
 */
#include "sdk/ui/log_viewer_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/clock.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/serial_queue.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/time_zone.h"
#include "platform/uikit/activity_view_controller.h"
#include "platform/uikit/alert_controller.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/system_item.h"
#include "platform/uikit/text_view.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/string_table.h"
#include "sdk/log/file_log_destination.h"
#include "sdk/log/logger.h"
#include "sdk/ui/device_traits.h"
#include "sdk/ui/ui_strings.h"

namespace sdk {

namespace {

const UiStrings& table() { return SdkRuntimeState::shared().strings().view<UiStrings>(); }

// Null both when there is no logger and when the logger has no file destination; the viewer treats
// the two alike and says that logging is off.
std::shared_ptr<FileLogDestination> configuredDestination() {
  Logger* logger = Logger::current();
  return logger ? logger->fileDestination() : nullptr;
}

}  // namespace

LogViewerController::LogViewerController() : LogViewerController(configuredDestination()) {}

// The environment is looked up once, here, and may be null. The viewer then falls back to plain
// buttons and UTC and starts no reads.
LogViewerController::LogViewerController(std::shared_ptr<FileLogDestination> destination)
    : env_(platform::Environment::current()),
      destination_(std::move(destination)),
      queue_(std::make_shared<platform::SerialQueue>("LogViewerRead")) {
  setTitle(table().logViewerTitle());
}

LogViewerController::~LogViewerController() = default;

std::shared_ptr<platform::NavigationController> LogViewerController::showLogViewer(platform::ViewController& from) {
  auto viewer = std::make_shared<LogViewerController>();
  auto nav = std::make_shared<platform::NavigationController>(viewer);
  // The viewer draws its own bar with its four buttons.
  nav->setNavigationBarHidden(true);
  nav->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
  // The container owns the viewer, so when the presentation is refused both are released on
  // return.
  return from.present(nav, true) ? nav : nullptr;
}

// Needs the viewer to be owned by a shared_ptr, because of shared_from_this. The handler holds it
// weakly: the viewer owns the button, and a strong reference back would keep both alive forever.
// The member pointer lets one handler body serve the different actions.
std::shared_ptr<platform::Button> LogViewerController::makeBarButton(platform::SystemItem item,
                                                                    void (LogViewerController::*action)()) {
  auto button = env_ ? platform::makeSystemItemButton(item, *env_)
                     : std::make_shared<platform::Button>(platform::ButtonType::system);
  std::weak_ptr<LogViewerController> weakSelf = std::static_pointer_cast<LogViewerController>(shared_from_this());
  button->addTarget(platform::controlEventTouchUpInside, [weakSelf, action](platform::Control&) {
    if (auto self = weakSelf.lock()) ((*self).*action)();
  });
  view()->addSubview(button);
  return button;
}

void LogViewerController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  auto v = view();
  v->setBackgroundColor(platform::colors::white);
  textView_ = std::make_shared<platform::TextView>();
  textView_->setFont(platform::Font::system(kFontSize));
  textView_->setEditable(false);
  textView_->setBackgroundColor(platform::colors::white);
  textView_->setTextColor(platform::colors::black);
  textView_->setShowsVerticalScrollIndicator(true);
  textView_->setBounces(true);
  v->addSubview(textView_);
  // Takes the title set in the constructor; updateTitle replaces it when the first read comes
  // back.
  titleLabel_ = std::make_shared<platform::Label>(title());
  titleLabel_->setFont(platform::Font::system(17, platform::FontWeight::semibold));
  titleLabel_->setTextAlignment(platform::TextAlignment::center);
  v->addSubview(titleLabel_);
  // The system items: cancel; refresh, action (share) and bookmarks (choose a day).
  cancelButton_ = makeBarButton(platform::SystemItem::cancel, &LogViewerController::cancel);
  refreshButton_ = makeBarButton(platform::SystemItem::refresh, &LogViewerController::reload);
  shareButton_ = makeBarButton(platform::SystemItem::action, &LogViewerController::share);
  bookmarksButton_ = makeBarButton(platform::SystemItem::bookmarks, &LogViewerController::chooseDay);
  // Comes last because without a destination reload calls showText at once, and showText does
  // nothing until the text view exists.
  reload();
}

void LogViewerController::viewDidLayoutSubviews() {
  platform::ViewController::viewDidLayoutSubviews();
  // Layout can arrive before viewDidLoad has built the subviews. The text view is the first one
  // made there, and its presence stands for the rest.
  if (!textView_) return;
  auto v = view();
  platform::Rect b = v->bounds();
  platform::EdgeInsets safe = v->safeAreaInsets();
  double left = safe.left + kSideInset;
  double right = b.width() - safe.right - kSideInset;
  double top = safe.top;
  // The cancel item is as wide as its title in the device's language needs.
  double cancelWidth = std::max(70.0, std::ceil(cancelButton_->titleLabel()->sizeThatFits({0, 0}).width) + 8);
  cancelButton_->setFrame({left, top, cancelWidth, kBarHeight});
  double x = right;
  // Placed from the right edge inwards. With a width of 390 and no safe area insets, right is 382
  // and the buttons start at 338, 294 and 250. x ends at 250, and with a cancel width of 70 the
  // title fills 78 to 250, a width of 172.
  for (const auto& button : {bookmarksButton_, shareButton_, refreshButton_}) {
    x -= kBarHeight;
    button->setFrame({x, top, kBarHeight, kBarHeight});
  }
  titleLabel_->setFrame({left + cancelWidth, top, std::max(0.0, x - left - cancelWidth), kBarHeight});
  double textTop = top + kBarHeight;
  // The floors at 0 cover a view that has no size yet or is smaller than the bar and insets.
  textView_->setFrame({left, textTop, std::max(0.0, right - left), std::max(0.0, b.height() - textTop)});
  // Carries out a scroll that was asked for before the text view had a height.
  if (scrollToEnd_) scrollToEnd();
}

void LogViewerController::scrollToEnd() {
  // The content height depends on the text view's width: lay it out first. Until the
  // viewer has its size, the scroll waits for the next layout.
  if (textView_->bounds().height() <= 0) return;
  textView_->layoutIfNeeded();
  // Cleared only past the height check, so a request made too early survives for the next layout.
  scrollToEnd_ = false;
  // A content height of 1000 in a view 600 high scrolls to 400. A content height of 300 gives
  // -300, raised to 0, so a short text stays at the top.
  double overflow = textView_->contentSize().height - textView_->bounds().height();
  textView_->setContentOffset({0, std::max(0.0, overflow)}, false);
}

// The date is stored first because reload copies it into its task. The title on screen follows
// only when that read has finished.
void LogViewerController::selectDate(std::optional<double> date) {
  selectedDate_ = date;
  reload();
}

void LogViewerController::showText(const std::string& text) {
  // Text arriving before the view is loaded is dropped; viewDidLoad reloads anyway.
  if (!textView_) return;
  textView_->setText(text);
  // Scroll to the last character, now or once the viewer is laid out.
  scrollToEnd_ = true;
  scrollToEnd();
}

void LogViewerController::reload() {
  // This path returns without updateTitle, so the title stays as it was, and no read is counted.
  if (!destination_) {
    showText(table().logViewerLoggingOffText());
    return;
  }
  if (!env_) return;
  // Raised before the task is queued and lowered on the main loop after text and title are set, so
  // 0 means the results are on screen. A viewer that has gone away takes its counter with it.
  readsInFlight_.fetch_add(1);
  std::weak_ptr<LogViewerController> weakSelf = std::static_pointer_cast<LogViewerController>(shared_from_this());
  // The background task holds the destination and the environment, never the viewer
  // itself, so the viewer always goes away on the main thread.
  auto* env = env_;
  // The date is copied now, so a later selection does not alter a read already queued. The queue
  // runs its tasks one after another, so when days are picked quickly the last pick is also the
  // last one shown.
  queue_->async([weakSelf, destination = destination_, date = selectedDate_, env]() {
    std::string text = date ? destination->fileTextForDate(date) : destination->allFilesText();
    env->mainLoop().async([weakSelf, text = std::move(text)]() {
      auto self = weakSelf.lock();
      if (!self) return;
      // An empty result is replaced by a notice, so the screen is not left blank.
      self->showText(text.empty() ? table().logViewerNoLogsText() : text);
      self->updateTitle();
      self->readsInFlight_.fetch_sub(1);
    });
  });
}

std::shared_ptr<const platform::TimeZone> LogViewerController::zone() const {
  return env_ ? platform::deviceTimeZone(*env_) : platform::TimeZone::utc();
}

std::string LogViewerController::titleForDate(double date) const {
  auto tz = zone();
  double now = env_ ? env_->clock().wallTime() : 0;
  double today = platform::startOfDay(now, *tz);
  double day = platform::startOfDay(date, *tz);
  if (day == today) return table().logViewerTodayTitle();
  // One second before today's midnight falls within yesterday whatever that day's length. Going
  // back 86400 seconds instead would, after a 23 hour day, land at 23:00 two days ago and miss
  // yesterday. The == comparisons work because both sides are midnights computed by the same
  // function.
  if (day == platform::startOfDay(today - 1, *tz)) return table().logViewerYesterdayTitle();
  platform::DateFormatter formatter(table().logViewerDateFormat(), tz);
  // A date format the formatter rejects gives an empty title.
  return formatter.isValid() ? formatter.format(date) : std::string();
}

void LogViewerController::updateTitle() {
  setTitle(selectedDate_ ? titleForDate(*selectedDate_) : table().logViewerAllLogsTitle());
  // The label is missing until viewDidLoad; the controller's own title is set either way.
  if (titleLabel_) titleLabel_->setText(title());
}

void LogViewerController::presentSheetOrAlert(std::shared_ptr<platform::ViewController> controller) {
  // On a tablet, action sheets and share sheets appear as popovers and need a view to point at.
  // Each type has its own setter, hence the two casts. Both menus use the bookmarks button, which
  // viewDidLoad must have created by then.
  if (env_ && isPad(*env_)) {
    if (auto* alert = dynamic_cast<platform::AlertController*>(controller.get()))
      alert->setPopoverSourceView(bookmarksButton_);
    if (auto* sheet = dynamic_cast<platform::ActivityViewController*>(controller.get()))
      sheet->setPopoverSourceView(bookmarksButton_);
  }
  present(std::move(controller), true);
}

void LogViewerController::chooseDay() {
  const UiStrings& s = table();
  // The dates are listed here on the calling thread; only the log text is read on the queue.
  std::vector<double> dates = destination_ ? destination_->availableDates() : std::vector<double>();
  std::weak_ptr<LogViewerController> weakSelf = std::static_pointer_cast<LogViewerController>(shared_from_this());
  if (dates.empty()) {
    auto alert = std::make_shared<platform::AlertController>(s.logViewerNoDatesTitle(), s.logViewerNoDatesMessage(),
                                                             platform::AlertControllerStyle::alert);
    alert->addAction({s.logViewerAlertButtonTitle(), platform::AlertActionStyle::defaultStyle, {}});
    // Presented directly because an alert is centred on screen and needs no anchor, unlike the
    // sheet further down.
    present(alert, true);
    return;
  }
  auto sheet = std::make_shared<platform::AlertController>(s.logViewerDaySheetTitle(), "",
                                                           platform::AlertControllerStyle::actionSheet);
  // The order is part of the behaviour: all logs first, then the days as the destination lists
  // them, then cancel. The handlers hold the viewer weakly, so an open sheet does not keep it
  // alive.
  sheet->addAction({s.logViewerAllLogsTitle(), platform::AlertActionStyle::defaultStyle, [weakSelf]() {
                      if (auto self = weakSelf.lock()) self->selectDate(std::nullopt);
                    }});
  for (double date : dates) {
    sheet->addAction({titleForDate(date), platform::AlertActionStyle::defaultStyle, [weakSelf, date]() {
                        if (auto self = weakSelf.lock()) self->selectDate(date);
                      }});
  }
  // The empty handler leaves the selection and the text untouched.
  sheet->addAction({s.logViewerSheetCancelTitle(), platform::AlertActionStyle::cancel, {}});
  presentSheetOrAlert(sheet);
}

void LogViewerController::share() {
  const UiStrings& s = table();
  auto files = destination_ ? destination_->listFiles() : std::vector<std::filesystem::path>();
  std::weak_ptr<LogViewerController> weakSelf = std::static_pointer_cast<LogViewerController>(shared_from_this());
  if (files.empty()) {
    auto alert = std::make_shared<platform::AlertController>(s.logViewerNoFilesTitle(), s.logViewerNoFilesMessage(),
                                                             platform::AlertControllerStyle::alert);
    alert->addAction({s.logViewerAlertButtonTitle(), platform::AlertActionStyle::defaultStyle, {}});
    present(alert, true);
    return;
  }
  auto sheet = std::make_shared<platform::AlertController>(s.logViewerShareSheetTitle(), "",
                                                           platform::AlertControllerStyle::actionSheet);
  sheet->addAction({s.logViewerShareAllTitle(), platform::AlertActionStyle::defaultStyle, [weakSelf]() {
                      if (auto self = weakSelf.lock()) self->shareAllFiles();
                    }});
  for (const auto& file : files) {
    // A single file is passed on as its path and needs no background read, whereas sharing
    // everything passes one string with the content of all files.
    sheet->addAction({platform::format(s.logViewerShareFileFormat(), file.filename().string()),
                      platform::AlertActionStyle::defaultStyle, [weakSelf, file]() {
                        auto self = weakSelf.lock();
                        if (!self) return;
                        self->presentSheetOrAlert(std::make_shared<platform::ActivityViewController>(
                            std::vector<platform::ActivityItem>{file}));
                      }});
  }
  sheet->addAction({s.logViewerSheetCancelTitle(), platform::AlertActionStyle::cancel, {}});
  presentSheetOrAlert(sheet);
}

void LogViewerController::shareAllFiles() {
  if (!destination_ || !env_) return;
  // Counted like a read in reload, so waiting for 0 covers this one too.
  readsInFlight_.fetch_add(1);
  std::weak_ptr<LogViewerController> weakSelf = std::static_pointer_cast<LogViewerController>(shared_from_this());
  auto* env = env_;
  queue_->async([weakSelf, destination = destination_, env]() {
    std::string raw = destination->allFilesRaw();
    env->mainLoop().async([weakSelf, raw = std::move(raw)]() {
      auto self = weakSelf.lock();
      if (!self) return;
      // Lowered before the empty check so that both outcomes finish the count. An empty result
      // then opens no share sheet.
      self->readsInFlight_.fetch_sub(1);
      if (raw.empty()) return;
      self->presentSheetOrAlert(
          std::make_shared<platform::ActivityViewController>(std::vector<platform::ActivityItem>{raw}));
    });
  });
}

void LogViewerController::cancel() {
  auto* nav = navigationController();
  // The container is what was presented, so it is the one to dismiss. A viewer presented without a
  // container dismisses itself.
  platform::ViewController& presented = nav ? static_cast<platform::ViewController&>(*nav) : *this;
  presented.dismiss(true);
}

}  // namespace sdk

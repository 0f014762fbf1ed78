#pragma once
// The hidden log viewer: the SDK's day log files (read back through the configured file
// destination) day by day, on screen in readable form, and shared in their stored form
// (scrambled lines stay scrambled). Its bar has a cancel button on the left and refresh,
// share and day-chooser buttons on the right. Files are read on a background queue; the
// text view is only touched on the main queue.
//
// Shown full screen inside a navigation container (showLogViewer). Main thread.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/view_controller.h"

namespace platform {
enum class SystemItem;
class Button;
class Environment;
class Label;
class NavigationController;
class SerialQueue;
class TextView;
class TimeZone;
}  // namespace platform

namespace sdk {

class FileLogDestination;

class LogViewerController : public platform::ViewController {
 public:
  static constexpr double kFontSize = 11;
  static constexpr double kSideInset = 8;
  static constexpr double kBarHeight = 44;

  // Reads the logger's configured file destination (none: logging is off).
  LogViewerController();
  explicit LogViewerController(std::shared_ptr<FileLogDestination> destination);
  ~LogViewerController() override;
  std::string_view className() const override { return "LogViewerController"; }

  // Wraps a new viewer in a navigation container presented full screen, animated, from
  // `from`; returns the container (null when the presentation was refused).
  static std::shared_ptr<platform::NavigationController> showLogViewer(platform::ViewController& from);

  const std::shared_ptr<FileLogDestination>& fileDestination() const { return destination_; }
  const std::optional<double>& selectedDate() const { return selectedDate_; }
  // Selects a day (none: all days) and reloads.
  void selectDate(std::optional<double> date);

  // Reads the selected day (or every day) in the background and shows it.
  void reload();
  void updateTitle();
  // The day chooser and the share menu (an alert when there is nothing to offer).
  void chooseDay();
  void share();
  // Closes the viewer.
  void cancel();

  // The title of a day: today, yesterday or the day in the string table's date format.
  std::string titleForDate(double date) const;

  // Reads still running in the background (tests wait for 0).
  int readsInFlight() const { return readsInFlight_.load(); }

  const std::shared_ptr<platform::TextView>& textView() const { return textView_; }
  const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<platform::Button>& refreshButton() const { return refreshButton_; }
  const std::shared_ptr<platform::Button>& shareButton() const { return shareButton_; }
  const std::shared_ptr<platform::Button>& bookmarksButton() const { return bookmarksButton_; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  void showText(const std::string& text);
  void presentSheetOrAlert(std::shared_ptr<platform::ViewController> controller);
  void shareAllFiles();
  std::shared_ptr<platform::Button> makeBarButton(platform::SystemItem item, void (LogViewerController::*action)());
  // Puts the last line of the text at the text view's bottom (when it overflows).
  void scrollToEnd();
  std::shared_ptr<const platform::TimeZone> zone() const;

  platform::Environment* env_;
  std::shared_ptr<FileLogDestination> destination_;
  std::optional<double> selectedDate_;
  std::shared_ptr<platform::SerialQueue> queue_;
  std::atomic<int> readsInFlight_{0};
  bool scrollToEnd_ = false;
  std::shared_ptr<platform::TextView> textView_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::Button> cancelButton_;
  std::shared_ptr<platform::Button> refreshButton_;
  std::shared_ptr<platform::Button> shareButton_;
  std::shared_ptr<platform::Button> bookmarksButton_;
};

}  // namespace sdk

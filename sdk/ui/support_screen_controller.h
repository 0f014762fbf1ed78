#pragma once
// The support screen: a header, two contact rows and the support button, each filled
// from the server configuration's links and each opening a link through the delegate
// (the core's login-screen actions), a line with the SDK version, and two invisible
// squares in the lower corners that open the diagnostics browser (bottom right) and the
// log viewer (bottom left) after the string table's number of taps. A row whose value is
// not configured shows a top toast instead and opens nothing.
//
// Pushed inside the login entry screen's navigation container. Main thread.

#include <memory>
#include <string>

#include "sdk/ui/sdk_screen_controller.h"

namespace platform {
class Button;
class ImageView;
class Label;
class View;
}  // namespace platform

namespace sdk {

class SupportScreenController : public SdkScreenController {
 public:
  SupportScreenController();
  ~SupportScreenController() override;
  std::string_view className() const override { return "SupportScreenController"; }

  const std::shared_ptr<platform::Button>& firstContactRow() const { return firstRow_; }
  const std::shared_ptr<platform::Button>& secondContactRow() const { return secondRow_; }
  const std::shared_ptr<platform::Button>& supportButton() const { return supportButton_; }
  const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<platform::Label>& versionLabel() const { return versionLabel_; }
  const std::shared_ptr<platform::View>& infoCorner() const { return infoCorner_; }
  const std::shared_ptr<platform::View>& logCorner() const { return logCorner_; }

  // The row and button actions (what their taps call).
  void firstContactTapped();
  void secondContactTapped();
  void supportTapped();
  // The hidden entrances (what the corners' recognizers call).
  void openDiagnostics();
  void openLogViewer();

  // The browser's six entries: the Info dictionary and five runtime-state models, each
  // under its string-table title.
  static platform::Json diagnosticsDictionary();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  std::shared_ptr<platform::Button> makeContactRow(const std::string& symbol, const std::string& title,
                                                   const std::string& subtitle);
  std::shared_ptr<platform::View> makeCorner(void (SupportScreenController::*action)());
  void openFormatted(const std::string& value, const std::string& format, const std::string& emptyText);

  std::shared_ptr<platform::ImageView> headerImage_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::Button> firstRow_;
  std::shared_ptr<platform::Button> secondRow_;
  std::shared_ptr<platform::Button> supportButton_;
  std::shared_ptr<platform::Label> versionLabel_;
  std::shared_ptr<platform::View> infoCorner_;
  std::shared_ptr<platform::View> logCorner_;
};

}  // namespace sdk

#pragma once
// The base of the login screens that are forms: a title, then rows stacked from the top
// (fields, buttons) at the string table's field height and spacing, the validation alert
// and the loading indicator around each action. A screen may add the agreement line
// (its link opens the agreement pages, whose answer ticks or unticks the box), a small
// help button at the bottom that opens the support screen, and an invisible square in
// the bottom-left corner that opens the log viewer after the support screen's number of
// taps. Main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/ui/sdk_screen_controller.h"

namespace platform {
class Button;
class Label;
class TextField;
class View;
}  // namespace platform

namespace sdk {

class AgreementLabel;
class LoginScreenActions;

class LoginFormScreen : public SdkScreenController {
 public:
  explicit LoginFormScreen(std::string title);
  std::string_view className() const override { return "LoginFormScreen"; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  // The style's card, made taller when the rows need more room.
  platform::Rect cardFrame(const platform::Rect& containerBounds) override;

  // Null on screens without them.
  const std::shared_ptr<platform::Button>& helpButton() const { return help_; }
  const std::shared_ptr<platform::View>& logCorner() const { return logCorner_; }
  // Pushes the support screen onto this screen's container.
  void openSupport();
  // Pushes the agreement pages; the player's answer ticks (agree) or unticks the box.
  void openAgreementPages(const std::shared_ptr<AgreementLabel>& label);
  // Presents the log viewer from this screen.
  void openLogViewer();

 protected:
  // Adds the screen's rows (called from viewDidLoad).
  virtual void buildForm() = 0;

  // Adds a row at the full form width; `height` 0 takes the field height.
  void addRow(std::shared_ptr<platform::View> row, double height = 0);
  // Changes the height of a row added before and lays the form out again.
  void setRowHeight(const platform::View& row, double height);
  std::shared_ptr<platform::TextField> addField(const std::string& id, const std::string& iconName,
                                                const std::string& placeholder, bool secure = false);
  std::shared_ptr<platform::Button> addFilledButton(const std::string& id, const std::string& title,
                                                    std::function<void()> action);
  std::shared_ptr<platform::Button> addOutlinedButton(const std::string& id, const std::string& title,
                                                      std::function<void()> action);

  // The agreement line as the next row, its link opening the agreement pages.
  std::shared_ptr<AgreementLabel> addAgreementRow();
  // The help button, centred at the bottom of the card (outside the rows).
  void addHelpButton();
  // The hidden log corner, behind every other view so it takes no touch meant for them.
  void addLogCorner();

  // Shows the validation alert with `message`; always false, for `return refuse(...)`.
  bool refuse(const std::string& message);
  // Whether `text` has at least the minimum input length in characters.
  static bool isLongEnough(const std::string& text);
  // The delegate as the login actions, or null.
  std::shared_ptr<LoginScreenActions> actions() const;
  // Shows the loading indicator; hideLoading in the action's done hides it.
  static void showLoading();
  static void hideLoading();

  // Pushes a screen onto this screen's container.
  void push(std::shared_ptr<SdkScreenController> screen);

 private:
  // The height the title, the rows and the help button take at their full sizes.
  double formHeight() const;

  std::string title_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::vector<std::pair<std::shared_ptr<platform::View>, double>> rows_;
  std::shared_ptr<platform::Button> help_;
  std::shared_ptr<platform::View> logCorner_;
};

}  // namespace sdk

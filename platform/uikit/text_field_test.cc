/*
 * Drives keyboard focus and typing through a real window holding two text fields, and records each
 * show or hide notification that the application posts. Tapping or calling becomeFirstResponder
 * moves the focus, and the recorded names and decoded infos are then checked by position, so the
 * order of steps within a test matters. Typing tests use a delegate that can refuse edits or
 * refuse to end editing. The last test renders fields to pixels to see which part of an overlong
 * text is visible.
 */
#include "platform/uikit/text_field.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/uikit/renderer.h"
#include "platform/uikit/testing/uikit_test.h"
#include "platform/uikit/text_view.h"
#include "platform/uikit/window.h"

namespace platform {
namespace {

class KeyboardTest : public UikitTest {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(app.firstWindowScene());
    window->makeKeyAndVisible();
    name = std::make_shared<TextField>(Rect{20, 100, 300, 40});
    password = std::make_shared<TextField>(Rect{20, 160, 300, 40});
    window->addSubview(name);
    window->addSubview(password);
    for (const char* n : {Application::keyboardWillShowNotification, Application::keyboardWillHideNotification})
      observers.emplace_back(center(), n, nullptr, [this](const Notification& note) {
        // Both vectors grow by one entry per notification, so posted[i] and info[i] describe the
        // same event.
        posted.push_back(note.name);
        info.push_back(KeyboardInfo::from(note));
      });
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<TextField> name, password;
  std::vector<ScopedObserver> observers;
  std::vector<std::string> posted;
  std::vector<std::optional<KeyboardInfo>> info;
};

TEST_F(KeyboardTest, FocusPostsWillShowWithDurationAndEndFrameAndResigningPostsWillHide) {
  EXPECT_TRUE(ui.tap(*name));
  EXPECT_TRUE(name->isFirstResponder());
  EXPECT_TRUE(name->isEditing());
  ASSERT_EQ(posted, (std::vector<std::string>{Application::keyboardWillShowNotification}));
  ASSERT_TRUE(info[0]);
  EXPECT_EQ(info[0]->animationDuration, Application::keyboardAnimationDuration);
  // The keyboard takes the bottom 336 points of a 390 by 844 screen, so its final frame starts at
  // y 508.
  EXPECT_EQ(info[0]->frameEnd, (Rect{0, 844 - 336, 390, 336}));
  EXPECT_EQ(info[0]->frameBegin.origin.y, 844) << "comes up from below the screen";
  EXPECT_EQ(window->firstResponder(), name);

  // Moving focus to another field keeps the keyboard: will-show again, no will-hide.
  EXPECT_TRUE(password->becomeFirstResponder());
  // Focus has one holder per window, so handing it to the second field ends editing in the first.
  EXPECT_FALSE(name->isEditing());
  EXPECT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1], Application::keyboardWillShowNotification);

  // An unforced end asks the focused field first; this one has no delegate that could refuse.
  EXPECT_TRUE(window->endEditing(false));
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[2], Application::keyboardWillHideNotification);
  // When hiding, the end frame starts at the lower screen edge, so the keyboard finishes out of
  // sight.
  EXPECT_EQ(info[2]->frameEnd.origin.y, 844);
  EXPECT_FALSE(app.isKeyboardVisible());
  EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(KeyboardTest, RemovingOrHidingTheFocusedFieldHidesTheKeyboard) {
  name->becomeFirstResponder();
  name->setHidden(true);
  EXPECT_EQ(posted.back(), Application::keyboardWillHideNotification);
  // Showing the field again does not give focus back. The second field therefore brings up the
  // keyboard anew, and the last check can only be met by a hide posted on removal.
  name->setHidden(false);
  password->becomeFirstResponder();
  password->removeFromSuperview();
  EXPECT_EQ(posted.back(), Application::keyboardWillHideNotification);
  EXPECT_FALSE(password->isFirstResponder());
  EXPECT_FALSE(std::make_shared<TextField>()->becomeFirstResponder()) << "not in a window";
}

// Refuses exactly the replacement "x". Characters typed one by one are judged separately, so a
// refused one drops out without taking its neighbours along.
class Vetoing : public TextFieldDelegate {
 public:
  bool shouldChangeCharacters(TextField&, size_t, size_t, const std::string& r) override { return r != "x"; }
  bool textFieldShouldEndEditing(TextField&) override { return mayEnd; }
  bool textFieldShouldReturn(TextField&) override {
    ++returns;
    return true;
  }
  bool mayEnd = true;
  int returns = 0;
};

TEST_F(KeyboardTest, TypingAsksTheDelegateAndSendsEditingChanged) {
  auto delegate = std::make_shared<Vetoing>();
  name->setDelegate(delegate);
  int changes = 0, exits = 0;
  name->addTarget(controlEventEditingChanged, [&](Control&) { ++changes; });
  name->addTarget(controlEventEditingDidEndOnExit, [&](Control&) { ++exits; });

  EXPECT_FALSE(name->insertText("a")) << "not focused";
  // Four characters are typed and "x" is refused, which leaves three accepted edits and so three
  // editing-changed actions.
  EXPECT_TRUE(ui.typeText(*name, "axbé"));
  EXPECT_EQ(name->text(), "abé");
  EXPECT_EQ(changes, 3);
  // The last character takes two bytes in UTF-8, so this one deletion has to shorten the text from
  // four bytes to two.
  EXPECT_TRUE(name->deleteBackward());
  EXPECT_EQ(name->text(), "ab") << "deletes a whole character";
  name->pressReturn();
  EXPECT_EQ(delegate->returns, 1);
  EXPECT_EQ(exits, 1);

  delegate->mayEnd = false;
  // A false result also shows that the return key left the focus here, because
  // resignFirstResponder returns true for a view that is not focused.
  EXPECT_FALSE(name->resignFirstResponder());
  EXPECT_FALSE(password->becomeFirstResponder()) << "the focused field refuses to give focus up";
  EXPECT_TRUE(window->endEditing(true)) << "forced";
  EXPECT_FALSE(name->isFirstResponder());
}

TEST_F(KeyboardTest, SecureEntryShowsBulletsAndSideViewsTakeTheirPlace) {
  password->setSecureTextEntry(true);
  // Five characters but six bytes: the bullets must be counted by character.
  password->setText("pässw");
  EXPECT_EQ(password->displayText(), "\u2022\u2022\u2022\u2022\u2022");
  auto left = std::make_shared<View>(Rect{0, 0, 30, 20});
  auto right = std::make_shared<View>(Rect{0, 0, 40, 40});
  password->setLeftView(left);
  password->setLeftViewMode(TextFieldViewMode::always);
  password->setRightView(right);
  password->setRightViewMode(TextFieldViewMode::always);
  password->layoutIfNeeded();
  // The 20 point high left view is centred in the 40 point high field, at y (40 - 20) / 2 = 10.
  // The right view starts at 300 - 40 = 260, and the text keeps the 300 - 30 - 40 = 230 points
  // between them.
  EXPECT_EQ(left->frame(), (Rect{0, 10, 30, 20}));
  EXPECT_EQ(right->frame(), (Rect{260, 0, 40, 40}));
  EXPECT_EQ(password->textRect(), (Rect{30, 0, 230, 40}));
  // The lookup goes by the real text, even though the field displays bullets.
  EXPECT_EQ(ui.findByText("pässw"), password);
}

TEST_F(KeyboardTest, EditableTextViewsTakeFocusReadOnlyOnesDoNot) {
  auto notes = std::make_shared<TextView>(Rect{0, 300, 390, 200});
  window->addSubview(notes);
  notes->setEditable(false);
  ui.tap(*notes);
  EXPECT_FALSE(notes->isFirstResponder());
  notes->setEditable(true);
  EXPECT_TRUE(ui.typeText(*notes, "hello"));
  EXPECT_EQ(notes->text(), "hello");
  EXPECT_EQ(posted.back(), Application::keyboardWillShowNotification);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Columns of the field's text area that hold ink (dark pixels) in a rendering of it.
std::vector<bool> inkedColumns(TextField& field) {
  // Pixels are looked up below with the field's point coordinates, so the rendering must have one
  // pixel per point.
  auto image = Renderer::renderView(field, 1, true);
  Rect text = field.textRect();
  std::vector<bool> out;
  for (int x = int(text.minX()); x < int(text.maxX()); ++x) {
    bool ink = false;
    // A red value under 0.5 counts as ink, so callers must make the text dark. The default
    // placeholder grey of 0.78 would go unnoticed, which is why the test sets black.
    for (int y = int(text.minY()); y < int(text.maxY()) && !ink; ++y) ink = image->pixel(x, y).red < 0.5;
    out.push_back(ink);
  }
  return out;
}

// A text wider than the field stays on one line: its start shows at rest, and while
// editing it scrolls so the caret's end shows; a long placeholder ends with an ellipsis
// instead of breaking onto a second, clipped line.
TEST_F(KeyboardTest, TextFieldsShowOneLineScrolledToTheCaret) {
  name->setFont(Font::system(17));
  name->setTextColor(Color{0, 0, 0, 1});
  const std::string longText = "a very long name that cannot fit into this field at all";
  name->setText(longText);
  auto atRest = inkedColumns(*name);
  ASSERT_FALSE(atRest.empty());
  EXPECT_TRUE(std::any_of(atRest.begin(), atRest.begin() + 10, [](bool b) { return b; })) << "the start shows";
  ASSERT_TRUE(name->becomeFirstResponder());
  auto editing = inkedColumns(*name);
  // Ink at the right edge alone would not prove scrolling, since an overlong text at rest can
  // reach that edge too. The comparison with the resting columns settles it.
  EXPECT_TRUE(std::any_of(editing.end() - 10, editing.end(), [](bool b) { return b; })) << "the end shows";
  EXPECT_NE(atRest, editing) << "the text scrolled";

  // One line, vertically centred: nothing is drawn in the top quarter of the field.
  password->setText("");
  password->setPlaceholder("A placeholder far too long to fit into this narrow field of ours");
  password->setPlaceholderColor(Color{0, 0, 0, 1});
  auto image = Renderer::renderView(*password, 1, true);
  Rect text = password->textRect();
  bool inkInTopQuarter = false;
  // The field is 40 points high, so rows 0 to 9 must stay empty. A second line would push the
  // centred block upwards into them.
  for (int x = int(text.minX()); x < int(text.maxX()); ++x)
    for (int y = 0; y < int(password->bounds().height() / 4); ++y) inkInTopQuarter |= image->pixel(x, y).red < 0.5;
  EXPECT_FALSE(inkInTopQuarter) << "the placeholder stays on one centred line";
}

}  // namespace
}  // namespace platform

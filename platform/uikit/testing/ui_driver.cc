/*
 * Finds views by walking the window tree and acts on them by sending touches to the application.
 * Searches and gestures start with a layout pass so that positions are current. A gesture whose
 * touch began ends by settling, so the next call sees its effects. Typing and swipe deletion are
 * built from the same taps and pans. The results of tap and pan tell whether the touch point hit
 * the intended view, and the touch is sent either way.
 */
#include "platform/uikit/testing/ui_driver.h"

#include <algorithm>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/label.h"
#include "platform/uikit/segmented_control.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/text_view.h"
#include "platform/uikit/window.h"

namespace platform {

namespace {

// The first matching type decides. A segmented control gives one text per segment, while the other
// listed types give exactly one, which may be empty. Any other view gives an empty list.
std::vector<std::string> textsOf(const View& v) {
  if (auto* label = dynamic_cast<const Label*>(&v)) return {label->text()};
  if (auto* button = dynamic_cast<const Button*>(&v)) return {button->currentTitle()};
  if (auto* field = dynamic_cast<const TextField*>(&v)) return {field->text().empty() ? field->placeholder() : field->text()};
  if (auto* textView = dynamic_cast<const TextView*>(&v)) return {textView->text()};
  if (auto* segments = dynamic_cast<const SegmentedControl*>(&v)) {
    std::vector<std::string> out;
    for (int i = 0; i < segments->numberOfSegments(); ++i) out.push_back(segments->title(i));
    return out;
  }
  return {};
}

// Front to back: the last subview is visited first.
void collectFrontFirst(const std::shared_ptr<View>& v, const std::function<bool(const View&)>& match,
                       std::vector<std::shared_ptr<View>>& out) {
  // Returning here drops the whole subtree, so a visible child of a hidden or fully transparent
  // view is not found.
  if (v->isHidden() || v->alpha() <= 0) return;
  // A view before its subviews, so a button is found by its title rather than its label.
  if (match(*v)) out.push_back(v);
  auto subs = v->subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) collectFrontFirst(*it, match, out);
}

// Visits a parent before its subviews and the subviews from first to last, the opposite sibling
// order to collectFrontFirst. Empty texts are left out.
void collectDrawingOrder(const View& v, std::vector<std::string>& out) {
  if (v.isHidden() || v.alpha() <= 0) return;
  // A button's title label is reported as the button's title.
  if (dynamic_cast<const Button*>(&v)) {
    for (auto& t : textsOf(v))
      if (!t.empty()) out.push_back(t);
    return;
  }
  for (auto& t : textsOf(v))
    if (!t.empty()) out.push_back(t);
  // Stops at the field's own text, so texts inside its left or right view are not reported here,
  // although findAll does visit those views.
  if (dynamic_cast<const TextField*>(&v)) return;
  for (auto& sub : v.subviews()) collectDrawingOrder(*sub, out);
}

// Splits UTF-8 text by extending each piece over continuation bytes, those whose top two bits are
// 10. The bytes C3 A9 21 give a piece of two bytes and then one of one. Because n starts at 1, a
// stray continuation byte still moves the loop forward.
void forEachCodePoint(const std::string& text, const std::function<void(std::string_view)>& fn) {
  size_t i = 0;
  while (i < text.size()) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    fn(std::string_view(text).substr(i, n));
    i += n;
  }
}

}  // namespace

// An application must already be current. The driver keeps a reference to it, so the application
// has to outlive the driver.
UiDriver::UiDriver() : app_(*Application::current()) {}

UiDriver::UiDriver(Application& app) : app_(app) {}

std::string UiDriver::shownText(const View& view) {
  auto texts = textsOf(view);
  return texts.empty() ? std::string() : texts.front();
}

std::vector<std::shared_ptr<View>> UiDriver::findAll(const std::function<bool(const View&)>& match) const {
  app_.layoutPass();
  std::vector<std::shared_ptr<View>> out;
  auto windows = app_.windows();
  // The list runs from the bottom window to the top one, so it is walked backwards to put the
  // topmost matches first.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) collectFrontFirst(*it, match, out);
  return out;
}

std::shared_ptr<View> UiDriver::findById(const std::string& identifier) const {
  auto all = findAll([&](const View& v) { return v.accessibilityIdentifier() == identifier; });
  return all.empty() ? nullptr : all.front();
}

std::shared_ptr<View> UiDriver::findByText(const std::string& text) const {
  auto all = findAll([&](const View& v) {
    auto texts = textsOf(v);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  });
  return all.empty() ? nullptr : all.front();
}

std::vector<std::string> UiDriver::visibleTexts() const {
  app_.layoutPass();
  std::vector<std::string> out;
  for (auto& w : app_.windows())
    if (!w->isHidden()) collectDrawingOrder(*w, out);
  return out;
}

std::vector<std::string> UiDriver::visibleTexts(const Window& window) const {
  app_.layoutPass();
  std::vector<std::string> out;
  if (!window.isHidden()) collectDrawingOrder(window, out);
  return out;
}

bool UiDriver::isHittable(const View& view) const {
  app_.layoutPass();
  // A view outside a window has no place on screen, so it is ruled out before its centre is
  // converted.
  if (!view.window()) return false;
  auto hit = app_.hitTest(screenCenter(view));
  return hit && hit->isDescendantOf(&view);
}

Point UiDriver::screenCenter(const View& view) const {
  Rect b = view.bounds();
  return view.convertToScreen(b.center());
}

// Sends complete down and up pairs without advancing the run loop's clock between them, and
// settles once at the end. A count below 1 still taps once. The result is true when at least one
// touch began; an id of 0 means none did, so there is nothing to lift.
bool UiDriver::tapScreen(Point p, int taps) {
  app_.layoutPass();
  bool any = false;
  for (int i = 0; i < std::max(1, taps); ++i) {
    std::uint64_t id = app_.touchDown(p);
    if (id) {
      any = true;
      app_.touchUp(id);
    }
  }
  settle();
  return any;
}

bool UiDriver::tapAt(const View& view, Point pointInView, int taps) {
  app_.layoutPass();
  Point p = view.convertToScreen(pointInView);
  auto hit = app_.hitTest(p);
  // Worked out before the tap, because the tap's own effects may move or remove the view.
  bool reached = hit && hit->isDescendantOf(&view);
  tapScreen(p, taps);
  return reached;
}

bool UiDriver::tap(const View& view, int taps) {
  app_.layoutPass();
  return tapAt(view, view.bounds().center(), taps);
}

bool UiDriver::panScreen(Point from, Point translation, int steps, double seconds) {
  app_.layoutPass();
  std::uint64_t id = app_.touchDown(from);
  if (!id) return false;
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    // Time passes before each move. By default six moves share 0.3 seconds, 0.05 each, and a
    // translation of -150 advances by 25 points at a time.
    app_.environment().mainLoop().advance(seconds / steps);
    // Positions are computed from the start point and not accumulated, so the last move has f
    // equal to 1 and lands on the full translation.
    double f = static_cast<double>(i) / steps;
    app_.touchMove(id, {from.x + translation.x * f, from.y + translation.y * f});
  }
  app_.touchUp(id);
  settle();
  return true;
}

bool UiDriver::pan(const View& view, Point translation, int steps, double seconds) {
  app_.layoutPass();
  Point from = screenCenter(view);
  auto hit = app_.hitTest(from);
  bool reached = hit && hit->isDescendantOf(&view);
  panScreen(from, translation, steps, seconds);
  return reached;
}

bool UiDriver::typeText(View& field, const std::string& text) {
  // A field that already has focus gets no extra touch. The second check catches a tap that was
  // covered or a delegate that refused editing.
  if (!field.isFirstResponder()) tap(field);
  if (!field.isFirstResponder()) return false;
  auto* textField = dynamic_cast<TextField*>(&field);
  auto* textView = dynamic_cast<TextView*>(&field);
  if (!textField && !textView) return false;
  // Inserting one character at a time makes a text field consult its delegate for each. A refused
  // character is skipped without changing the result, which stays true.
  forEachCodePoint(text, [&](std::string_view c) {
    if (textField) textField->insertText(c);
    else textView->insertText(c);
  });
  settle();
  return true;
}

bool UiDriver::swipeToDelete(View& view, int section, int row) {
  auto* table = dynamic_cast<TableView*>(&view);
  if (!table) return false;
  app_.layoutPass();
  Rect r = table->rectForRow({section, row});
  if (r.isEmpty()) return false;
  // Starts 30 points inside the right edge at mid height. In a row 390 wide the finger goes from x
  // 360 to 210.
  Point from = table->convertToScreen({r.maxX() - 30, r.midY()});
  panScreen(from, {-150, 0});
  auto button = table->deleteConfirmationButton();
  // Checks that the button belongs to the requested row, so a confirmation open on another row is
  // not tapped by mistake.
  if (!button || button->isHidden() || table->rowShowingDeleteConfirmation() != IndexPath{section, row}) return false;
  return tap(*button);
}

void UiDriver::settle() {
  // The run loop goes first because its callbacks may change views, and the layout pass then
  // brings the frames up to date.
  app_.environment().mainLoop().runUntilIdle();
  app_.layoutPass();
}

std::vector<std::uint8_t> UiDriver::screenshotPng(const RenderOptions& options) const {
  return Renderer::renderScreenPng(app_, options);
}

}  // namespace platform

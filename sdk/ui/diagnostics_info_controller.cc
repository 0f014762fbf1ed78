/*
 * Shows JSON dictionaries as table sections and lets the user walk into nested values or copy
 * plain ones. addSection queues a copy onto the main loop, where it is stored with its sorted keys
 * and the table reloads; the table then puts its questions to Source, which passes them to the
 * controller. A row number is an index into the sorted keys, and cells and row heights both start
 * from rowContent, so they must keep using the same texts and metrics. mutex_ guards sections_,
 * which only grows, so a valid section and row stay valid.
 */
#include "sdk/ui/diagnostics_info_controller.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/unicode_text.h"
#include "platform/uikit/button.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/label.h"
#include "platform/uikit/navigation_controller.h"
#include "platform/uikit/pasteboard.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/window.h"
#include "sdk/base/sdk_runtime_state.h"
#include "sdk/base/string_table.h"
#include "sdk/ui/toast.h"
#include "sdk/ui/ui_strings.h"
#include "sdk/ui/ui_style.h"

namespace sdk {

namespace {

std::string caseFolded(const std::string& text) { return platform::UnicodeText::system().caseFolded(text); }

}  // namespace

// Answers the table on the controller's behalf. The controller keeps it alive in source_, while it
// holds a bare reference back, so it must not be called once the controller is gone.
class DiagnosticsInfoController::Source final : public platform::TableViewDataSource,
                                                public platform::TableViewDelegate {
 public:
  explicit Source(DiagnosticsInfoController& owner) : owner_(owner) {}
  int numberOfSections(platform::TableView&) override { return static_cast<int>(owner_.sectionCount()); }
  int numberOfRows(platform::TableView&, int section) override {
    return static_cast<int>(owner_.keysOfSection(static_cast<size_t>(section)).size());
  }
  std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, const platform::IndexPath& path) override {
    return owner_.makeCell(path.section, path.row);
  }
  std::string titleForHeader(platform::TableView&, int section) override {
    return owner_.titleOfSection(static_cast<size_t>(section));
  }
  std::optional<double> heightForRow(platform::TableView& table, const platform::IndexPath& path) override {
    return owner_.rowHeight(path.section, path.row, table.bounds().width());
  }
  void didSelectRow(platform::TableView& table, const platform::IndexPath& path) override {
    // Deselecting comes first so that the row is not left highlighted under a browser pushed by
    // the tap.
    table.deselectRow(path, true);
    owner_.selectRow(path.section, path.row);
  }

 private:
  DiagnosticsInfoController& owner_;
};

DiagnosticsInfoController::DiagnosticsInfoController() = default;
DiagnosticsInfoController::~DiagnosticsInfoController() = default;

std::vector<std::string> DiagnosticsInfoController::sortedKeys(const platform::Json& dictionary) {
  std::vector<std::pair<std::string, std::string>> keyed;
  // Each key is folded once here, not at every comparison, and its original spelling travels along
  // as the second half of the pair.
  if (dictionary.is_object())
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) keyed.emplace_back(caseFolded(it.key()), it.key());
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Keys that fold to the same text are ordered by their original bytes, so "KEY" comes before
    // "Key". Digits compare as characters: "[11]" precedes "[1]" because '1' sorts before ']'.
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  std::vector<std::string> keys;
  keys.reserve(keyed.size());
  for (auto& k : keyed) keys.push_back(std::move(k.second));
  return keys;
}

std::string DiagnosticsInfoController::describeValue(const platform::Json& value) {
  return platform::describeJson(value);
}

// The object must already be held by a shared_ptr, so this cannot be called from a constructor.
// Without a current environment there is no main loop to queue on, and the section is dropped.
void DiagnosticsInfoController::addSection(const platform::Json& dictionary, std::string title) {
  if (!dictionary.is_object()) return;
  auto* env = platform::Environment::current();
  if (!env) return;
  std::weak_ptr<DiagnosticsInfoController> weakSelf =
      std::static_pointer_cast<DiagnosticsInfoController>(shared_from_this());
  // The weak reference lets a browser close while sections are still waiting, and the block's own
  // copy leaves the caller free to change the dictionary at once.
  env->mainLoop().async([weakSelf, copy = dictionary, title = std::move(title)]() mutable {
    auto self = weakSelf.lock();
    if (!self) return;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // Sorting has to come before the next statement, which moves the dictionary out of copy.
      auto keys = sortedKeys(copy);
      self->sections_.push_back({std::move(copy), std::move(keys), std::move(title)});
    }
    // The lock is released before reloading because Source's answers take the same non-recursive
    // mutex, and a table asking during the reload would deadlock. table_ is null for sections that
    // arrive before viewDidLoad, which does its own reload.
    if (self->table_) self->table_->reloadData();
  });
}

size_t DiagnosticsInfoController::sectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sections_.size();
}

std::vector<std::string> DiagnosticsInfoController::keysOfSection(size_t section) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The keys are returned by value so that no caller reads sections_ outside the lock; a section
  // past the end has none.
  return section < sections_.size() ? sections_[section].keys : std::vector<std::string>();
}

std::string DiagnosticsInfoController::titleOfSection(size_t section) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return section < sections_.size() ? sections_[section].title : std::string();
}

namespace {

constexpr double kLabelFontSize = 15;
constexpr double kMinimumRowHeight = 44;
constexpr double kRowPadding = 10;
constexpr double kLabelGap = 8;
// Room the disclosure indicator takes at a container row's right end.
constexpr double kIndicatorRoom = 30;

// A row's key and value: the key label on the left at its share of the width, the value
// label filling the rest, both laid out from the cell's own width whenever it changes,
// on as many lines as their texts need.
class DiagnosticsCell final : public platform::TableViewCell {
 public:
  // The share is the key's fraction of the room left after the insets and the indicator, not of
  // the whole row.
  struct Metrics {
    double keyInset = 0, valueInset = 0, share = 0.4;
    bool container = false;
  };

  DiagnosticsCell(const std::string& key, const std::string& value, const Metrics& metrics)
      : metrics_(metrics),
        key_(std::make_shared<platform::Label>(key)),
        value_(std::make_shared<platform::Label>(value)) {
    key_->setFont(keyFont());
    key_->setTextColor(platform::colors::darkGray);
    key_->setNumberOfLines(0);
    key_->setLineBreakMode(platform::LineBreakMode::wordWrap);
    value_->setFont(valueFont());
    value_->setTextColor(platform::colors::black);
    value_->setTextAlignment(platform::TextAlignment::right);
    value_->setNumberOfLines(0);
    // Values such as addresses may hold no spaces, so they break at any character, while keys
    // break between words.
    value_->setLineBreakMode(platform::LineBreakMode::charWrap);
    auto content = contentView();
    // The loop walks a copy of the list, since removing a view changes the original.
    for (const auto& sub : std::vector<std::shared_ptr<platform::View>>(content->subviews())) sub->removeFromSuperview();
    content->addSubview(key_);
    content->addSubview(value_);
    setAccessoryType(metrics.container ? platform::TableViewCellAccessory::disclosureIndicator
                                       : platform::TableViewCellAccessory::none);
  }

  static platform::Font keyFont() { return platform::Font::system(kLabelFontSize, platform::FontWeight::medium); }
  static platform::Font valueFont() { return platform::Font::system(kLabelFontSize); }

  // The key's and the value's widths in a row `width` wide.
  static std::pair<double, double> widths(double width, const Metrics& m) {
    // Without insets, a plain row 390 wide at share 0.4 gives the key 156 and the value 390 - 156
    // - 8 = 226. A container row at share 0.8 first gives up 30 for the indicator, and the
    // remaining 360 split into 288 and 64. The clamps keep a very narrow row, or one of width 0,
    // from producing negative widths.
    double room = std::max(0.0, width - m.keyInset - m.valueInset - (m.container ? kIndicatorRoom : 0));
    double keyWidth = room * m.share;
    return {keyWidth, std::max(0.0, room - keyWidth - kLabelGap)};
  }

  // The height a row needs for both texts at `width`.
  static double height(const std::string& key, const std::string& value, double width, const Metrics& m) {
    auto [keyWidth, valueWidth] = widths(width, m);
    // These labels exist only to measure. Their fonts and line breaking must match the
    // constructor's, or the height would be worked out for differently wrapped text.
    platform::Label k(key), v(value);
    k.setFont(keyFont());
    k.setNumberOfLines(0);
    k.setLineBreakMode(platform::LineBreakMode::wordWrap);
    v.setFont(valueFont());
    v.setNumberOfLines(0);
    v.setLineBreakMode(platform::LineBreakMode::charWrap);
    // The taller text decides, and an empty value, as in a container row, adds nothing.
    double text = std::max(k.sizeThatFits({keyWidth, 0}).height, value.empty() ? 0.0 : v.sizeThatFits({valueWidth, 0}).height);
    // The padding counts above and below: text 18 high needs 38 and gets the minimum of 44, while
    // text 54 high gets 74.
    return std::max(kMinimumRowHeight, std::ceil(text + 2 * kRowPadding));
  }

  const std::shared_ptr<platform::Label>& keyLabel() const { return key_; }
  const std::shared_ptr<platform::Label>& valueLabel() const { return value_; }

  void layoutSubviews() override {
    platform::TableViewCell::layoutSubviews();
    // The bounds are read after the base class has laid out the cell, so a content view it resizes
    // is seen at its new width.
    platform::Rect b = contentView()->bounds();
    auto [keyWidth, valueWidth] = widths(b.width(), metrics_);
    double h = std::max(0.0, b.height() - 2 * kRowPadding);
    key_->setFrame({metrics_.keyInset, kRowPadding, keyWidth, h});
    value_->setFrame({metrics_.keyInset + keyWidth + kLabelGap, kRowPadding, valueWidth, h});
  }

 private:
  Metrics metrics_;
  std::shared_ptr<platform::Label> key_, value_;
};

}  // namespace

bool DiagnosticsInfoController::rowContent(int section, int row, std::string& key, platform::Json& value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Negative numbers are tested before the cast, which would turn them into huge indexes. On a
  // false return key and value are left untouched.
  if (section < 0 || static_cast<size_t>(section) >= sections_.size()) return false;
  const Section& s = sections_[static_cast<size_t>(section)];
  if (row < 0 || static_cast<size_t>(row) >= s.keys.size()) return false;
  key = s.keys[static_cast<size_t>(row)];
  value = s.dictionary[key];
  return true;
}

namespace {

DiagnosticsCell::Metrics metricsFor(bool container) {
  const UiStrings& strings = SdkRuntimeState::shared().strings().view<UiStrings>();
  DiagnosticsCell::Metrics m;
  m.container = container;
  m.keyInset = strings.diagnosticsKeyInset();
  m.valueInset = strings.diagnosticsValueInset();
  m.share = container ? strings.diagnosticsContainerKeyWidthShare() : strings.diagnosticsKeyWidthShare();
  // A share outside (0, 1] would leave the key no width or push it past the row, so a setting of 0
  // or 1.5 gives way to the built-in share. Exactly 1 is kept and leaves the value no width.
  if (m.share <= 0 || m.share > 1) m.share = container ? 0.8 : 0.4;
  return m;
}

}  // namespace

std::shared_ptr<platform::TableViewCell> DiagnosticsInfoController::makeCell(int section, int row) {
  std::string key;
  platform::Json value;
  // A row outside the sections still gets a cell, a blank one, and rowHeight gives it the minimum
  // height.
  if (!rowContent(section, row, key, value)) return std::make_shared<platform::TableViewCell>();
  bool container = value.is_object() || value.is_array();
  return std::make_shared<DiagnosticsCell>(key, container ? std::string() : describeValue(value), metricsFor(container));
}

double DiagnosticsInfoController::rowHeight(int section, int row, double width) const {
  std::string key;
  platform::Json value;
  if (!rowContent(section, row, key, value)) return kMinimumRowHeight;
  bool container = value.is_object() || value.is_array();
  return DiagnosticsCell::height(key, container ? std::string() : describeValue(value), width, metricsFor(container));
}

std::pair<std::shared_ptr<platform::Label>, std::shared_ptr<platform::Label>> DiagnosticsInfoController::labelsOf(
    const platform::TableViewCell& cell) {
  // The blank cell from makeCell is not a DiagnosticsCell, so it takes the null path too.
  if (const auto* c = dynamic_cast<const DiagnosticsCell*>(&cell)) return {c->keyLabel(), c->valueLabel()};
  return {nullptr, nullptr};
}

void DiagnosticsInfoController::selectRow(int section, int row) {
  std::string key;
  platform::Json value;
  {
    // Key and value are copied out so that the lock is free again before navigation and toast code
    // runs, which may call back into this controller.
    std::lock_guard<std::mutex> lock(mutex_);
    if (section < 0 || static_cast<size_t>(section) >= sections_.size()) return;
    const Section& s = sections_[static_cast<size_t>(section)];
    if (row < 0 || static_cast<size_t>(row) >= s.keys.size()) return;
    key = s.keys[static_cast<size_t>(row)];
    value = s.dictionary[key];
  }
  if (value.is_object() || value.is_array()) {
    auto* nav = navigationController();
    // A container needs a navigation controller to open in; without one the tap does nothing and
    // copies nothing.
    if (!nav) return;
    // Starting from an empty object lets an empty array open as a section without rows; a null
    // value would be ignored by addSection.
    platform::Json dictionary = platform::Json::object();
    std::string title = key;
    if (value.is_array()) {
      for (size_t i = 0; i < value.size(); ++i)
        dictionary[platform::format(kArrayKeyFormat, static_cast<long>(i))] = value[i];
      title = platform::format(kArrayTitleFormat, key);
    } else {
      dictionary = value;
    }
    auto browser = std::make_shared<DiagnosticsInfoController>();
    // This only queues the section, so the browser is pushed empty and fills when the main loop
    // runs the block.
    browser->addSection(dictionary, title);
    nav->pushViewController(browser, false);
    return;
  }
  if (auto* pasteboard = platform::Pasteboard::general()) pasteboard->setString(describeValue(value));
  Toast::showTop(SdkRuntimeState::shared().strings().view<UiStrings>().diagnosticsCopiedText());
}

void DiagnosticsInfoController::viewDidLoad() {
  SdkScreenController::viewDidLoad();
  source_ = std::make_shared<Source>(*this);
  table_ = std::make_shared<platform::TableView>();
  table_->setBackgroundColor(platform::colors::clear);
  table_->setDataSource(source_);
  table_->setTableDelegate(source_);
  view()->addSubview(table_);
  // The table was added last and would otherwise lie over both buttons and could take their taps.
  view()->bringSubviewToFront(backButton().get());
  view()->bringSubviewToFront(closeButton().get());
  table_->reloadData();
}

void DiagnosticsInfoController::viewDidLayoutSubviews() {
  SdkScreenController::viewDidLayoutSubviews();
  if (!table_) return;
  UiStyle& style = UiStyle::shared();
  platform::Rect b = view()->bounds();
  double top = style.navButtonMargin() + style.navButtonSize();
  table_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
  // The rows' heights follow from the table's width: ask for them again when it changes.
  if (b.width() != laidOutWidth_) {
    laidOutWidth_ = b.width();
    table_->reloadData();
  }
}

platform::Rect DiagnosticsInfoController::cardFrame(const platform::Rect& containerBounds) {
  platform::EdgeInsets safe;
  // The card fills the container less the window's safe area: 390 × 844 with 47 at the top and 34
  // at the bottom leaves a height of 763. Insets are only asked for once the view is in a window.
  if (auto v = view(); v && v->window()) safe = v->window()->safeAreaInsets();
  return {containerBounds.minX() + safe.left, containerBounds.minY() + safe.top,
          std::max(0.0, containerBounds.width() - safe.left - safe.right),
          std::max(0.0, containerBounds.height() - safe.top - safe.bottom)};
}

}  // namespace sdk

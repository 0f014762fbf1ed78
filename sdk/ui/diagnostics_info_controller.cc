#include "sdk/ui/diagnostics_info_controller.h"

#include <algorithm>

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
  void didSelectRow(platform::TableView& table, const platform::IndexPath& path) override {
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
  if (dictionary.is_object())
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) keyed.emplace_back(caseFolded(it.key()), it.key());
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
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

void DiagnosticsInfoController::addSection(const platform::Json& dictionary, std::string title) {
  if (!dictionary.is_object()) return;
  auto* env = platform::Environment::current();
  if (!env) return;
  std::weak_ptr<DiagnosticsInfoController> weakSelf =
      std::static_pointer_cast<DiagnosticsInfoController>(shared_from_this());
  env->mainLoop().async([weakSelf, copy = dictionary, title = std::move(title)]() mutable {
    auto self = weakSelf.lock();
    if (!self) return;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      auto keys = sortedKeys(copy);
      self->sections_.push_back({std::move(copy), std::move(keys), std::move(title)});
    }
    if (self->table_) self->table_->reloadData();
  });
}

size_t DiagnosticsInfoController::sectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sections_.size();
}

std::vector<std::string> DiagnosticsInfoController::keysOfSection(size_t section) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return section < sections_.size() ? sections_[section].keys : std::vector<std::string>();
}

std::string DiagnosticsInfoController::titleOfSection(size_t section) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return section < sections_.size() ? sections_[section].title : std::string();
}

std::shared_ptr<platform::TableViewCell> DiagnosticsInfoController::makeCell(int section, int row) {
  std::string key;
  platform::Json value;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (section < 0 || static_cast<size_t>(section) >= sections_.size()) return std::make_shared<platform::TableViewCell>();
    const Section& s = sections_[static_cast<size_t>(section)];
    if (row < 0 || static_cast<size_t>(row) >= s.keys.size()) return std::make_shared<platform::TableViewCell>();
    key = s.keys[static_cast<size_t>(row)];
    value = s.dictionary[key];
  }
  const UiStrings& strings = SdkRuntimeState::shared().strings().view<UiStrings>();
  bool container = value.is_object() || value.is_array();
  auto cell = std::make_shared<platform::TableViewCell>();
  auto content = cell->contentView();
  for (const auto& sub : std::vector<std::shared_ptr<platform::View>>(content->subviews())) sub->removeFromSuperview();
  double keyInset = strings.diagnosticsKeyInset();
  double valueInset = strings.diagnosticsValueInset();
  double share = container ? strings.diagnosticsContainerKeyWidthShare() : strings.diagnosticsKeyWidthShare();
  if (share <= 0 || share > 1) share = container ? 0.8 : 0.4;
  platform::Rect b = content->bounds();
  double width = b.width() > 0 ? b.width() : (table_ ? table_->bounds().width() : 320);
  double height = b.height() > 0 ? b.height() : 44;
  double keyWidth = std::max(0.0, (width - keyInset - valueInset) * share);
  auto keyLabel = std::make_shared<platform::Label>(key);
  keyLabel->setFont(platform::Font::system(15, platform::FontWeight::medium));
  keyLabel->setTextColor(platform::colors::darkGray);
  keyLabel->setNumberOfLines(0);
  keyLabel->setFrame({keyInset, 0, keyWidth, height});
  content->addSubview(keyLabel);
  auto valueLabel = std::make_shared<platform::Label>(container ? std::string() : describeValue(value));
  valueLabel->setFont(platform::Font::system(15));
  valueLabel->setTextColor(platform::colors::black);
  valueLabel->setTextAlignment(platform::TextAlignment::right);
  valueLabel->setNumberOfLines(0);
  double valueX = keyInset + keyWidth + 8;
  valueLabel->setFrame({valueX, 0, std::max(0.0, width - valueX - valueInset), height});
  content->addSubview(valueLabel);
  cell->setAccessoryType(container ? platform::TableViewCellAccessory::disclosureIndicator
                                   : platform::TableViewCellAccessory::none);
  return cell;
}

void DiagnosticsInfoController::selectRow(int section, int row) {
  std::string key;
  platform::Json value;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (section < 0 || static_cast<size_t>(section) >= sections_.size()) return;
    const Section& s = sections_[static_cast<size_t>(section)];
    if (row < 0 || static_cast<size_t>(row) >= s.keys.size()) return;
    key = s.keys[static_cast<size_t>(row)];
    value = s.dictionary[key];
  }
  if (value.is_object() || value.is_array()) {
    auto* nav = navigationController();
    if (!nav) return;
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
}

platform::Rect DiagnosticsInfoController::cardFrame(const platform::Rect& containerBounds) {
  platform::EdgeInsets safe;
  if (auto v = view(); v && v->window()) safe = v->window()->safeAreaInsets();
  return {containerBounds.minX() + safe.left, containerBounds.minY() + safe.top,
          std::max(0.0, containerBounds.width() - safe.left - safe.right),
          std::max(0.0, containerBounds.height() - safe.top - safe.bottom)};
}

}  // namespace sdk

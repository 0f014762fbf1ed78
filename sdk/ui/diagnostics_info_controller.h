#pragma once
// The diagnostics browser: configuration dictionaries as a grouped table, one section per
// dictionary, its keys sorted as text without regard to case (so "[10]" comes before
// "[2]"). A dictionary or array value opens a new browser on it (an array's keys are
// "[0]", "[1]", ...); any other value is copied to the pasteboard with a toast.
//
// addSection may be called from any thread; sections change on the main queue.

#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "sdk/ui/sdk_screen_controller.h"

namespace platform {
class Label;
class TableView;
class TableViewCell;
struct IndexPath;
}  // namespace platform

namespace sdk {

class DiagnosticsInfoController : public SdkScreenController {
 public:
  // The key format of an array's elements and the title format of an array's browser.
  static constexpr const char* kArrayKeyFormat = "[%ld]";
  static constexpr const char* kArrayTitleFormat = "%@ (Array)";

  DiagnosticsInfoController();
  ~DiagnosticsInfoController() override;
  std::string_view className() const override { return "DiagnosticsInfoController"; }

  // Only dictionaries are taken (anything else is ignored): on the main queue a copy of
  // it, its sorted keys and the title are appended and the table reloads.
  void addSection(const platform::Json& dictionary, std::string title);

  // Keys in browser order: compared as case-folded text.
  static std::vector<std::string> sortedKeys(const platform::Json& dictionary);
  // What a plain value shows and copies.
  static std::string describeValue(const platform::Json& value);

  size_t sectionCount() const;
  std::vector<std::string> keysOfSection(size_t section) const;
  std::string titleOfSection(size_t section) const;
  const std::shared_ptr<platform::TableView>& tableView() const { return table_; }

  // What a tap on the row does.
  void selectRow(int section, int row);
  // The key and value labels of one of the browser's cells (null for another cell).
  static std::pair<std::shared_ptr<platform::Label>, std::shared_ptr<platform::Label>> labelsOf(
      const platform::TableViewCell& cell);

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  platform::Rect cardFrame(const platform::Rect& containerBounds) override;

 private:
  class Source;
  friend class Source;
  struct Section {
    platform::Json dictionary;
    std::vector<std::string> keys;
    std::string title;
  };
  std::shared_ptr<platform::TableViewCell> makeCell(int section, int row);
  // The key and value of a row; false outside the sections.
  bool rowContent(int section, int row, std::string& key, platform::Json& value) const;
  // The height a row needs to show its key and value whole in a table `width` wide.
  double rowHeight(int section, int row, double width) const;

  mutable std::mutex mutex_;
  std::vector<Section> sections_;
  std::shared_ptr<Source> source_;
  std::shared_ptr<platform::TableView> table_;
  double laidOutWidth_ = -1;
};

}  // namespace sdk

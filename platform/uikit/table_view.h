#pragma once
// A vertical list of rows in sections, filled by a data source and reported to a
// delegate (both held weakly): row heights, section titles, selection by tap, and
// swipe-to-delete (a left swipe on an editable row shows a delete button; tapping it asks
// the data source to commit the deletion). Every row has its own cell (no reuse).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/scroll_view.h"

namespace platform {

class Button;
class ImageView;
class Label;
class TableView;
class TapGestureRecognizer;

struct IndexPath {
  int section = 0;
  int row = 0;
  bool operator==(const IndexPath&) const = default;
  auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewCellStyle { defaultStyle, subtitle, value1 };
enum class TableViewCellAccessory { none, disclosureIndicator, checkmark };
enum class TableViewCellSelectionStyle { none, defaultStyle };
enum class TableViewCellEditingStyle { none, deleteStyle, insert };

class TableViewCell : public View {
 public:
  // How far the cell's texts, image and accessory sit from its left and right edges (the
  // separator starts there too): a table meant to line up with views beside it is made
  // this much wider on each side.
  static constexpr double kContentMargin = 16;

  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::defaultStyle);
  std::string_view className() const override { return "UITableViewCell"; }

  // Subviews of the cell go into the content view (it slides aside for the delete button).
  const std::shared_ptr<View>& contentView() const { return content_; }
  const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
  const std::shared_ptr<Label>& detailTextLabel() const { return detailLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
  TableViewCellAccessory accessoryType() const { return accessory_; }
  void setAccessoryType(TableViewCellAccessory accessory);
  // A view in place of the accessory mark.
  void setAccessoryView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style) { selectionStyle_ = style; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);

  void layoutSubviews() override;
  void draw(Canvas& canvas, const Rect& rect) const override;

 private:
  friend class TableView;
  void build();
  TableViewCellStyle style_;
  std::shared_ptr<View> content_;
  std::shared_ptr<Label> textLabel_, detailLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<View> accessoryView_;
  TableViewCellAccessory accessory_ = TableViewCellAccessory::none;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::defaultStyle;
  bool selected_ = false;
  double swipeOffset_ = 0;
  std::optional<Color> separator_;
  bool built_ = false;
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView& table) { return 1; }
  virtual int numberOfRows(TableView& table, int section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& indexPath) = 0;
  // Empty: no header for the section.
  virtual std::string titleForHeader(TableView& table, int section) { return {}; }
  // Rows that may be swiped to delete.
  virtual bool canEditRow(TableView& table, const IndexPath& indexPath) { return false; }
  // The player confirmed the edit; update the model, then deleteRows or reloadData.
  virtual void commitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& indexPath) {}
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // nullopt: the table's rowHeight.
  virtual std::optional<double> heightForRow(TableView& table, const IndexPath& indexPath) { return std::nullopt; }
  virtual void didSelectRow(TableView& table, const IndexPath& indexPath) {}
  virtual void didDeselectRow(TableView& table, const IndexPath& indexPath) {}
  virtual std::string titleForDeleteConfirmationButton(TableView& table, const IndexPath& indexPath) {
    return "Delete";
  }
};

class TableView : public ScrollView {
 public:
  static constexpr double defaultRowHeight = 44;
  static constexpr double headerHeight = 28;
  // The cell identifier of the delete button a swipe shows.
  static constexpr const char* deleteButtonIdentifier = "table-delete-confirmation";

  TableView();
  explicit TableView(const Rect& frame);
  std::string_view className() const override { return "UITableView"; }

  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  void setTableDelegate(std::weak_ptr<TableViewDelegate> delegate);
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }

  // Asks the data source for everything again (also done at the first layout).
  void reloadData();
  void deleteRows(const std::vector<IndexPath>& rows, bool animated);
  void insertRows(const std::vector<IndexPath>& rows, bool animated);

  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  int numberOfRows(int section) const;
  std::shared_ptr<TableViewCell> cellForRow(const IndexPath& indexPath) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  // The row under a point in the table's bounds coordinates.
  std::optional<IndexPath> indexPathForRow(Point point) const;
  Rect rectForRow(const IndexPath& indexPath) const;
  void scrollToRow(const IndexPath& indexPath, bool animated);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  bool showsSeparators() const { return separators_; }
  void setShowsSeparators(bool shows) { separators_ = shows; }
  const Color& separatorColor() const { return separatorColor_; }
  void setSeparatorColor(const Color& color) { separatorColor_ = color; }
  void setTableHeaderView(std::shared_ptr<View> view);
  void setTableFooterView(std::shared_ptr<View> view);

  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void selectRow(const IndexPath& indexPath, bool animated);
  void deselectRow(const IndexPath& indexPath, bool animated);

  // The row whose delete button shows, and the button.
  std::optional<IndexPath> rowShowingDeleteConfirmation() const { return swiped_; }
  const std::shared_ptr<Button>& deleteConfirmationButton() const { return deleteButton_; }
  void hideDeleteConfirmation();

  void layoutSubviews() override;

 protected:
  void handlePan(PanGestureRecognizer& pan) override;
  // Rows swipe to delete even when the table does not scroll.
  bool keepsDragsWithoutScrolling() const override { return true; }
  void didMoveToSuperview() override;

 private:
  struct Section {
    std::string title;
    std::shared_ptr<Label> header;
    std::vector<std::shared_ptr<TableViewCell>> cells;
    std::vector<double> heights;
  };
  void installTable();
  void handleTap(TapGestureRecognizer& tap);
  void showDeleteConfirmation(const IndexPath& indexPath);
  double deleteButtonWidth() const;
  void setSwipeOffset(const IndexPath& indexPath, double offset);

  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  std::vector<Section> sections_;
  bool loaded_ = false;
  double rowHeight_ = defaultRowHeight;
  bool allowsSelection_ = true;
  bool separators_ = true;
  Color separatorColor_{0.78, 0.78, 0.8, 1};
  std::shared_ptr<View> headerView_, footerView_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> swiped_;
  std::optional<IndexPath> swiping_;
  bool scrollingDrag_ = false;
  std::shared_ptr<Button> deleteButton_;
  std::shared_ptr<TapGestureRecognizer> tap_;
  bool tableInstalled_ = false;
};

}  // namespace platform

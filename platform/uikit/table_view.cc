/*
 * Keeps a table's rows as real cells, stacks them from top to bottom and turns taps and drags into
 * selection, swiping or scrolling. A reload asks the data source and delegate for everything and
 * stores cells and heights by section; layout triggers that reload when the data is marked stale,
 * then places the views and sets the content size. Touches find their row by the cells' frames, so
 * they depend on the last layout. The row with an open delete button and the row being dragged are
 * tracked separately, and pan, tap and button handlers share that state.
 */
#include "platform/uikit/table_view.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/button.h"
#include "platform/uikit/canvas.h"
#include "platform/uikit/colors.h"
#include "platform/uikit/gesture_recognizer.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"

namespace platform {

// ---------------------------------------------------------------- cell

TableViewCell::TableViewCell(TableViewCellStyle style) : style_(style) {
  setBackgroundColor(colors::white);
  setClipsToBounds(true);
  // The subviews are only created here; build() attaches them once a shared_ptr owns the cell.
  content_ = std::make_shared<View>();
  textLabel_ = std::make_shared<Label>();
  detailLabel_ = std::make_shared<Label>();
  imageView_ = std::make_shared<ImageView>();
  imageView_->setContentMode(ContentMode::scaleAspectFit);
  if (style == TableViewCellStyle::subtitle) {
    detailLabel_->setFont(Font::system(12));
  } else {
    detailLabel_->setTextColor(colors::gray);
    detailLabel_->setTextAlignment(TextAlignment::right);
  }
}

void TableViewCell::build() {
  // Returning before built_ is set lets a later call try again when no shared_ptr owns the cell
  // yet. After one success the calls do nothing, so both reloadData and layoutSubviews may call
  // it.
  if (built_ || weak_from_this().expired()) return;
  built_ = true;
  // Index 0 keeps the content view behind subviews added to the cell directly.
  insertSubview(content_, 0);
  content_->addSubview(imageView_);
  content_->addSubview(textLabel_);
  content_->addSubview(detailLabel_);
}

void TableViewCell::setAccessoryType(TableViewCellAccessory accessory) {
  accessory_ = accessory;
  setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  // The new view is attached to the content view at the next layout; null brings back the
  // accessory mark.
  accessoryView_ = std::move(view);
  setNeedsLayout();
}

void TableViewCell::setSelected(bool selected) { selected_ = selected; }

// Works inwards from both edges: the accessory takes room on the right, the image on the left, and
// the labels share what is left between them.
void TableViewCell::layoutSubviews() {
  build();
  Rect b = bounds();
  // A negative offset slides the whole content left, which uncovers the place of the delete
  // button.
  content_->setFrame({swipeOffset_, 0, b.width(), b.height()});
  double right = b.width() - kContentMargin;
  if (accessoryView_) {
    if (accessoryView_->superview().get() != content_.get()) content_->addSubview(accessoryView_);
    Rect f = accessoryView_->frame();
    accessoryView_->setFrame({right - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()});
    right -= f.width() + 8;
  } else if (accessory_ != TableViewCellAccessory::none) {
    // Room for the mark, which draw() paints itself, so there is no view to place.
    right -= 20;
  }
  double x = kContentMargin;
  if (auto img = imageView_->image()) {
    Size s = img->size();
    // Images shrink to leave 8 points of the row's height but never grow. A 60 by 60 image in a
    // 44-point row becomes 36 by 36, and the text then starts at 16 + 36 + 12 = 64. The check on
    // s.height avoids dividing by zero.
    double h = std::min(s.height, b.height() - 8);
    double w = s.height > 0 ? s.width * h / s.height : 0;
    imageView_->setFrame({x, (b.height() - h) / 2, w, h});
    x += w + 12;
  } else {
    imageView_->setFrame({x, 0, 0, 0});
  }
  double width = std::max(0.0, right - x);
  bool hasDetail = !detailLabel_->text().empty();
  if (style_ == TableViewCellStyle::subtitle && hasDetail) {
    Size t = textLabel_->sizeThatFits({width, 0});
    Size d = detailLabel_->sizeThatFits({width, 0});
    // Centres the two lines as one block, with the detail directly under the text.
    double top = (b.height() - t.height - d.height) / 2;
    textLabel_->setFrame({x, top, width, t.height});
    detailLabel_->setFrame({x, top + t.height, width, d.height});
  } else if (style_ == TableViewCellStyle::value1 && hasDetail) {
    Size d = detailLabel_->sizeThatFits({0, 0});
    // The detail gets at most half the room. With 288 available, a detail of 200 is cut to 144 and
    // the text gets 288 - 144 - 8 = 136.
    double dw = std::min(d.width, width / 2);
    detailLabel_->setFrame({right - dw, 0, dw, b.height()});
    textLabel_->setFrame({x, 0, std::max(0.0, width - dw - 8), b.height()});
  } else {
    textLabel_->setFrame({x, 0, width, b.height()});
    // An empty detail collapses, so a frame from an earlier layout does not linger.
    detailLabel_->setFrame({x, 0, 0, 0});
  }
}

void TableViewCell::draw(Canvas& canvas, const Rect& rect) const {
  if (selected_ && selectionStyle_ != TableViewCellSelectionStyle::none)
    canvas.fillRect(rect, Color{0.82, 0.82, 0.84, 1});
  // The mark is painted on the cell, not in the content view, so the swipe offset has to be added
  // by hand. In a cell 320 wide at rest its centre is at 294.
  double cx = rect.maxX() - 16 - 10 + swipeOffset_;
  double cy = rect.midY();
  Color tint = tintColor();
  if (!accessoryView_) {
    if (accessory_ == TableViewCellAccessory::disclosureIndicator) {
      Color grey{0.77, 0.77, 0.78, 1};
      canvas.drawLine({cx - 3, cy - 6}, {cx + 3, cy}, grey, 2);
      canvas.drawLine({cx + 3, cy}, {cx - 3, cy + 6}, grey, 2);
    } else if (accessory_ == TableViewCellAccessory::checkmark) {
      canvas.drawLine({cx - 6, cy}, {cx - 2, cy + 5}, tint, 2);
      canvas.drawLine({cx - 2, cy + 5}, {cx + 6, cy - 6}, tint, 2);
    }
  }
  if (separator_) canvas.fillRect({rect.minX() + 16, rect.maxY() - 0.5, rect.width() - 16, 0.5}, *separator_);
}

// ---------------------------------------------------------------- table

TableView::TableView() { setBackgroundColor(colors::white); }

TableView::TableView(const Rect& frame) : ScrollView(frame) { setBackgroundColor(colors::white); }

void TableView::installTable() {
  // The closures below need a weak pointer to the table, which does not exist during construction.
  // So this runs from didMoveToSuperview and reloadData, and the flag keeps it to one
  // installation.
  if (tableInstalled_ || weak_from_this().expired()) return;
  tableInstalled_ = true;
  // The table owns the recognizer and the button, and they own these closures; a strong pointer
  // here would be a cycle that keeps the table alive.
  std::weak_ptr<View> weak = weak_from_this();
  tap_ = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
    if (auto self = std::static_pointer_cast<TableView>(weak.lock())) self->handleTap(static_cast<TapGestureRecognizer&>(g));
  });
  // Controls inside the cells still get their touches.
  tap_->setCancelsTouchesInView(false);
  addGestureRecognizer(tap_);
  deleteButton_ = std::make_shared<Button>();
  deleteButton_->setBackgroundColor(Color{1, 0.23, 0.19, 1});
  deleteButton_->setAccessibilityIdentifier(deleteButtonIdentifier);
  deleteButton_->setHidden(true);
  deleteButton_->addTarget(controlEventTouchUpInside, [weak](Control&) {
    auto self = std::static_pointer_cast<TableView>(weak.lock());
    if (!self || !self->swiped_) return;
    // Copied because hiding the confirmation clears swiped_. The commit comes last, since the data
    // source usually reloads the table from it.
    IndexPath ip = *self->swiped_;
    self->hideDeleteConfirmation();
    if (auto ds = self->dataSource()) ds->commitEditingStyle(*self, TableViewCellEditingStyle::deleteStyle, ip);
  });
  addSubview(deleteButton_);
  setContentSize(contentSize());
}

void TableView::didMoveToSuperview() {
  ScrollView::didMoveToSuperview();
  installTable();
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
  dataSource_ = std::move(dataSource);
  // Only marks the data stale; several such changes before the next layout cost a single reload.
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> delegate) {
  tableDelegate_ = delegate;
  // The same object also gets the scroll callbacks.
  setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setRowHeight(double height) {
  rowHeight_ = height;
  // Heights are stored per row at reload, so a new default takes effect only through another one.
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
  if (headerView_) headerView_->removeFromSuperview();
  headerView_ = std::move(view);
  if (headerView_) addSubview(headerView_);
  setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
  if (footerView_) footerView_->removeFromSuperview();
  footerView_ = std::move(view);
  if (footerView_) addSubview(footerView_);
  setNeedsLayout();
}

// Throws away all headers and cells and builds new ones. Swipe state is dropped because its index
// paths may now name other rows, while the selection stays if its index path still exists.
void TableView::reloadData() {
  installTable();
  for (auto& s : sections_) {
    if (s.header) s.header->removeFromSuperview();
    for (auto& c : s.cells) c->removeFromSuperview();
  }
  sections_.clear();
  swiped_.reset();
  swiping_.reset();
  if (deleteButton_) deleteButton_->setHidden(true);
  // Set before the data source is asked, so a layout pass caused by one of its calls does not
  // start a second reload.
  loaded_ = true;
  auto ds = dataSource();
  auto delegate = tableDelegate();
  if (ds) {
    int count = std::max(0, ds->numberOfSections(*this));
    for (int s = 0; s < count; ++s) {
      Section section;
      section.title = ds->titleForHeader(*this, s);
      if (!section.title.empty()) {
        section.header = std::make_shared<Label>(section.title);
        section.header->setFont(Font::system(13));
        section.header->setTextColor(colors::gray);
        addSubview(section.header);
      }
      int rows = std::max(0, ds->numberOfRows(*this, s));
      for (int r = 0; r < rows; ++r) {
        auto cell = ds->cellForRow(*this, {s, r});
        // A plain cell stands in for null, which keeps the positions in cells and heights equal to
        // the row numbers.
        if (!cell) cell = std::make_shared<TableViewCell>();
        double h = rowHeight_;
        if (delegate)
          if (auto custom = delegate->heightForRow(*this, {s, r})) h = *custom;
        cell->build();
        // The data source may hand back a cell it has used before, still slid aside.
        cell->swipeOffset_ = 0;
        insertSubview(cell, 0);
        section.cells.push_back(std::move(cell));
        section.heights.push_back(std::max(0.0, h));
      }
      sections_.push_back(std::move(section));
    }
  }
  // With {0, 4} selected, a reload that gives section 0 four rows clears the selection; five rows
  // keep it.
  if (selected_ && (selected_->section >= numberOfSections() || selected_->row >= numberOfRows(selected_->section)))
    selected_.reset();
  if (selected_)
    if (auto c = cellForRow(*selected_)) c->setSelected(true);
  // Section headers were added on top during the reload, so the button is raised again.
  if (deleteButton_) bringSubviewToFront(deleteButton_.get());
  setNeedsLayout();
}

void TableView::deleteRows(const std::vector<IndexPath>&, bool) {
  // Index paths shift when rows go, so the selection is dropped rather than moved. The rows passed
  // in are not used: the data source must already reflect the deletion.
  selected_.reset();
  reloadData();
}

void TableView::insertRows(const std::vector<IndexPath>&, bool) { reloadData(); }

int TableView::numberOfRows(int section) const {
  // Zero for an unknown section is what lets cellForRow reject a bad section before it indexes the
  // vector.
  if (section < 0 || section >= numberOfSections()) return 0;
  return static_cast<int>(sections_[static_cast<size_t>(section)].cells.size());
}

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& ip) const {
  if (ip.row < 0 || ip.row >= numberOfRows(ip.section)) return nullptr;
  return sections_[static_cast<size_t>(ip.section)].cells[static_cast<size_t>(ip.row)];
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  for (size_t s = 0; s < sections_.size(); ++s)
    for (size_t r = 0; r < sections_[s].cells.size(); ++r)
      if (sections_[s].cells[r].get() == cell) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
  return std::nullopt;
}

// Tests the frames of the last layout, so headers, footers and empty space give nullopt.
std::optional<IndexPath> TableView::indexPathForRow(Point point) const {
  for (size_t s = 0; s < sections_.size(); ++s)
    for (size_t r = 0; r < sections_[s].cells.size(); ++r)
      if (sections_[s].cells[r]->frame().contains(point)) return IndexPath{static_cast<int>(s), static_cast<int>(r)};
  return std::nullopt;
}

Rect TableView::rectForRow(const IndexPath& ip) const {
  auto cell = cellForRow(ip);
  return cell ? cell->frame() : Rect{};
}

void TableView::scrollToRow(const IndexPath& ip, bool animated) {
  // Row frames and the content size must be current before they are used.
  layoutIfNeeded();
  Rect r = rectForRow(ip);
  Point o = contentOffset();
  // Moves as little as possible: in a table 400 high at offset 0, a row from 440 to 484 scrolls to
  // 84, and a row already in full view moves nothing.
  if (r.minY() < o.y) o.y = r.minY();
  else if (r.maxY() > o.y + bounds().height()) o.y = r.maxY() - bounds().height();
  setContentOffset(clampOffset(o), animated);
}

void TableView::layoutSubviews() {
  if (!loaded_) reloadData();
  double w = bounds().width();
  double y = 0;
  if (headerView_) {
    // The header and footer views keep their own height; only position and width are overwritten.
    double h = headerView_->frame().height();
    headerView_->setFrame({0, y, w, h});
    y += h;
  }
  for (auto& section : sections_) {
    if (section.header) {
      section.header->setFrame({16, y, std::max(0.0, w - 32), headerHeight});
      y += headerHeight;
    }
    for (size_t r = 0; r < section.cells.size(); ++r) {
      auto& cell = section.cells[r];
      cell->setFrame({0, y, w, section.heights[r]});
      cell->separator_ = separators_ ? std::optional<Color>(separatorColor_) : std::nullopt;
      y += section.heights[r];
    }
  }
  if (footerView_) {
    double h = footerView_->frame().height();
    footerView_->setFrame({0, y, w, h});
    y += h;
  }
  setContentSize({w, y});
  if (swiped_ && deleteButton_) {
    // Keeps an open delete button on its row when the width or the rows above change.
    Rect row = rectForRow(*swiped_);
    double bw = deleteButtonWidth();
    deleteButton_->setFrame({w - bw, row.minY(), bw, row.height()});
  }
}

double TableView::deleteButtonWidth() const {
  if (!deleteButton_) return 74;
  // Grows with the title: a title 60 wide gives 90, a short one stays at 74.
  return std::max(74.0, deleteButton_->titleLabel()->sizeThatFits({0, 0}).width + 30);
}

void TableView::setSwipeOffset(const IndexPath& ip, double offset) {
  if (auto cell = cellForRow(ip)) {
    cell->swipeOffset_ = offset;
    cell->setNeedsLayout();
    // Laid out at once, so the row follows the finger and does not wait for the next pass.
    cell->layoutIfNeeded();
  }
}

void TableView::showDeleteConfirmation(const IndexPath& ip) {
  // At most one row shows its button, so another open row closes first.
  if (swiped_ && *swiped_ != ip) hideDeleteConfirmation();
  std::string title = "Delete";
  if (auto d = tableDelegate()) title = d->titleForDeleteConfirmationButton(*this, ip);
  // The title must be set before the width is measured, because the row slides by exactly that
  // width.
  deleteButton_->setTitle(title);
  swiped_ = ip;
  double bw = deleteButtonWidth();
  setSwipeOffset(ip, -bw);
  Rect row = rectForRow(ip);
  deleteButton_->setFrame({bounds().width() - bw, row.minY(), bw, row.height()});
  deleteButton_->setHidden(false);
  bringSubviewToFront(deleteButton_.get());
}

void TableView::hideDeleteConfirmation() {
  if (!swiped_) return;
  setSwipeOffset(*swiped_, 0);
  swiped_.reset();
  if (deleteButton_) deleteButton_->setHidden(true);
}

// Does not tell the delegate; handleTap does that for taps.
void TableView::selectRow(const IndexPath& ip, bool) {
  if (selected_ && *selected_ != ip)
    if (auto old = cellForRow(*selected_)) old->setSelected(false);
  if (!cellForRow(ip)) return;
  selected_ = ip;
  cellForRow(ip)->setSelected(true);
}

void TableView::deselectRow(const IndexPath& ip, bool) {
  if (!selected_ || *selected_ != ip) return;
  if (auto cell = cellForRow(ip)) cell->setSelected(false);
  selected_.reset();
}

void TableView::handleTap(TapGestureRecognizer& tap) {
  if (tap.state() != GestureState::ended) return;
  // While a delete button shows, a tap on the table only closes it and selects nothing.
  if (swiped_) {
    hideDeleteConfirmation();
    return;
  }
  auto ip = indexPathForRow(tap.location(this));
  if (!ip || !allowsSelection_) return;
  auto delegate = tableDelegate();
  // Saved before selectRow overwrites it. The delegate is told after the state has changed, so it
  // may query or deselect the row; tapping the selected row again reports only didSelectRow.
  std::optional<IndexPath> previous = selected_;
  selectRow(*ip, false);
  if (delegate && previous && *previous != *ip) delegate->didDeselectRow(*this, *previous);
  if (delegate) delegate->didSelectRow(*this, *ip);
}

// The first event decides between swiping a row and scrolling, and the choice holds until the drag
// ends.
void TableView::handlePan(PanGestureRecognizer& pan) {
  Point t = pan.translation(nullptr);
  switch (pan.state()) {
    case GestureState::began: {
      swiping_.reset();
      scrollingDrag_ = false;
      // Goes back to where the finger went down, so the row is the one touched first and not the
      // one reached by now.
      Point start = pan.location(this) - pan.translation(this);
      auto ip = indexPathForRow(start);
      auto ds = dataSource();
      if (std::fabs(t.x) > std::fabs(t.y) && ip && ds && ds->canEditRow(*this, *ip)) {
        if (swiped_ && *swiped_ != *ip) hideDeleteConfirmation();
        swiping_ = ip;
        // An open row is dragged on from its open position. With a button 74 wide, a further 20 to
        // the left gives -94; the clamp stops at -111 on the left and at 0 on the right.
        double base = swiped_ == ip ? -deleteButtonWidth() : 0;
        setSwipeOffset(*ip, std::clamp(base + t.x, -deleteButtonWidth() * 1.5, 0.0));
        return;
      }
      if (swiped_) hideDeleteConfirmation();
      scrollingDrag_ = true;
      ScrollView::handlePan(pan);
      return;
    }
    case GestureState::changed:
      if (swiping_) {
        double base = swiped_ == swiping_ ? -deleteButtonWidth() : 0;
        setSwipeOffset(*swiping_, std::clamp(base + t.x, -deleteButtonWidth() * 1.5, 0.0));
      } else if (scrollingDrag_) {
        ScrollView::handlePan(pan);
      }
      return;
    case GestureState::ended:
    case GestureState::cancelled:
      if (swiping_) {
        IndexPath ip = *swiping_;
        swiping_.reset();
        auto cell = cellForRow(ip);
        // Letting go past half the button's width opens it: with 74, an offset of -40 opens and
        // -30 does not. A cancelled drag never opens it.
        bool reveal = pan.state() == GestureState::ended && cell && cell->swipeOffset_ < -deleteButtonWidth() / 2;
        if (reveal) {
          showDeleteConfirmation(ip);
        } else {
          // An open row must also clear swiped_ and hide the button; one that was never opened
          // only slides back.
          if (swiped_ == ip) {
            hideDeleteConfirmation();
          } else {
            setSwipeOffset(ip, 0);
          }
        }
      } else if (scrollingDrag_) {
        scrollingDrag_ = false;
        ScrollView::handlePan(pan);
      }
      return;
    default: return;
  }
}

}  // namespace platform

#pragma once
// One text table at run time, read by each subsystem through its own typed view: a
// model of the same dictionary that declares only that subsystem's entries (its list
// files), so a new entry rebuilds only the subsystem that declares it and the layers
// that read it. A view is mapped from the table's dictionary on first use and kept for
// the table's life; any thread may ask (the first mapping runs once).
//
// The bottom layer knows the views only by their slot: a view class names its own
// (`static constexpr TableViewSlot kViewSlot`), one view class per slot and table.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/foundation/json.h"
#include "sdk/base/model.h"

namespace sdk {

enum class TableViewSlot : std::size_t { log, net, services, ui, account, payment, message, core, count };

class TableViews {
 public:
  TableViews() = default;
  TableViews(const TableViews&) = delete;
  TableViews& operator=(const TableViews&) = delete;

  // The dictionary the views are mapped from (the table's own); without one every view
  // is empty.
  void keepSource(const platform::Json& dictionary) {
    source_ = std::make_shared<const platform::Json>(dictionary);
  }

  template <class View>
  const View& get() const {
    Slot& slot = slots_[static_cast<std::size_t>(View::kViewSlot)];
    std::call_once(slot.once, [&] {
      std::shared_ptr<View> view = source_ ? fromDictionary<View>(*source_) : nullptr;
      slot.view = view ? std::move(view) : std::make_shared<View>();
    });
    return static_cast<const View&>(*slot.view);
  }

 private:
  struct Slot {
    std::once_flag once;
    std::shared_ptr<const Model> view;
  };
  std::shared_ptr<const platform::Json> source_;
  mutable std::array<Slot, static_cast<std::size_t>(TableViewSlot::count)> slots_;
};

// The view `View` of a table that keeps its views in `views`: the table itself when View
// is the table's class or one of its bases.
template <class View, class Table>
const View& viewOf(const Table& table, const TableViews& views) {
  if constexpr (std::is_base_of_v<View, Table>) {
    return table;
  } else {
    return views.get<View>();
  }
}

}  // namespace sdk

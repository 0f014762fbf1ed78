#pragma once
// The calling-code button of a phone field: selects the dialling-code entry of the
// device's region at creation and shows "<prefix><dial code>"; a tap pushes the
// CountryCodePicker onto the host screen's container, and the picker's choice replaces
// the selected entry. Its style (and through it the environment whose region it reads)
// comes from the screen that makes it and must outlive it. Main thread.

#include <functional>
#include <memory>
#include <optional>

#include "platform/uikit/button.h"
#include "sdk/account/screens/country_list.h"

namespace platform {
class ViewController;
}

namespace sdk {

class UiStyle;

class CountryCodeButton : public platform::Button {
 public:
  explicit CountryCodeButton(UiStyle& style);
  std::string_view className() const override { return "CountryCodeButton"; }

  // The screen whose container the picker is pushed on.
  void setHostController(std::weak_ptr<platform::ViewController> host) { host_ = std::move(host); }
  // The entry a new button starts with: the device region's; for a region the list lacks,
  // the region of the preferred languages (their region subtag, else the string table's
  // region of the language), else the list's first entry. Null only for an empty list.
  static const CountryEntry* startingEntry(const CountryList& list, UiStyle& style);
  // The chosen entry; none only when the list is empty.
  const std::optional<CountryEntry>& selected() const { return selected_; }
  void select(const CountryEntry& entry);
  // Called after each choice.
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  // Pushes the picker (what a tap does).
  void openPicker();

 private:
  void updateTitle();

  UiStyle& style_;
  std::weak_ptr<platform::ViewController> host_;
  std::optional<CountryEntry> selected_;
  std::function<void()> changed_;
};

}  // namespace sdk

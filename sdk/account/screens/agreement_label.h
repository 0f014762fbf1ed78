#pragma once
// The agreement line: a tick box, the agreement text and an underlined link, in one
// attributed label. A tap is located to the run under the finger: the box toggles (theme
// colour when ticked, light grey when not), the link runs the link handler. The box
// starts unticked. Its style (colours, texts, and the environment whose bundle has the
// box images) comes from the screen that makes it and must outlive it. Main thread.

#include <functional>

#include "platform/uikit/label.h"

namespace sdk {

class UiStyle;

class AgreementLabel : public platform::Label {
 public:
  static constexpr double kFontSize = 12;
  static constexpr double kBoxSize = 16;

  explicit AgreementLabel(UiStyle& style);
  std::string_view className() const override { return "AgreementLabel"; }

  bool isTicked() const { return ticked_; }
  void setTicked(bool ticked);
  void setLinkHandler(std::function<void()> handler) { link_ = std::move(handler); }

  // What a tap at `point` (bounds coordinates) does.
  void tapAt(platform::Point point);

  void touchesEnded(const platform::TouchList& touches, const platform::Event& event) override;

 private:
  void rebuild();

  UiStyle& style_;
  bool ticked_ = false;
  std::function<void()> link_;
};

}  // namespace sdk

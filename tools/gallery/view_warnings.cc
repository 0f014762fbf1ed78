#include "tools/gallery/view_warnings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/control.h"
#include "platform/uikit/label.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/segmented_control.h"
#include "platform/uikit/testing/ui_driver.h"
#include "platform/uikit/text_field.h"
#include "platform/uikit/text_measurement.h"
#include "platform/uikit/text_view.h"
#include "platform/uikit/window.h"
#include "sdk/base/color_utils.h"

namespace gallery {
namespace {

using platform::Color;
using platform::Rect;
using platform::View;

// Layout rounds to fractions of a point; a text this much wider than its frame still fits.
constexpr double kFitSlack = 1;
constexpr double kEdgeSlack = 0.5;

// `top` laid over `bottom` (alpha included); the result is opaque when `bottom` is.
Color over(const Color& top, const Color& bottom) {
  const double a = std::clamp(top.alpha, 0.0, 1.0);
  return {top.red * a + bottom.red * (1 - a), top.green * a + bottom.green * (1 - a),
          top.blue * a + bottom.blue * (1 - a), a + bottom.alpha * (1 - a)};
}

Color withAlpha(Color c, double alpha) {
  c.alpha *= alpha;
  return c;
}

std::string fixed(double value, int digits = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string describe(const View& v) {
  std::string out(v.className());
  if (!v.accessibilityIdentifier().empty()) out += " " + v.accessibilityIdentifier();
  std::string shown = platform::UiDriver::shownText(v);
  if (!shown.empty()) out += " \"" + shown + "\"";
  return out;
}

// A paint that lies under what is drawn after it: a rectangle on screen in one colour.
struct Fill {
  Rect area;
  Color color;
};

class Walker {
 public:
  Walker(platform::Application& app, const Color& backdrop) : app_(app), backdrop_(backdrop) {
    const auto& device = app.device();
    screen_ = device.screenBounds();
    safe_ = {device.safeAreaInsets.left, device.safeAreaInsets.top,
             device.screenSize.width - device.safeAreaInsets.left - device.safeAreaInsets.right,
             device.screenSize.height - device.safeAreaInsets.top - device.safeAreaInsets.bottom};
  }

  std::vector<ViewWarning> run() {
    // Nothing beyond the screen is seen: a text wholly outside it (an item parked off
    // the edge, a screen pushed away) is not looked at; one the edge cuts is reported.
    for (const auto& window : app_.windows()) visit(*window, 1, screen_, false);
    return std::move(warnings_);
  }

 private:
  void add(WarningKind kind, const View& v, std::string detail) {
    warnings_.push_back({kind, describe(v), std::move(detail)});
  }

  // The colour at a point on screen from every paint so far.
  Color backgroundAt(platform::Point p) const {
    Color c = backdrop_;
    c.alpha = 1;
    for (const Fill& f : fills_)
      if (f.area.contains(p)) c = over(f.color, c);
    return c;
  }

  // What the view paints itself under its subviews: its background colour, a rounded
  // text field's white box, and a button's background image (a stretched fill; its
  // centre pixel stands for it).
  void recordPaint(const View& v, const Rect& onScreen, double alpha) {
    const Color bg = v.presentation().backgroundColor;
    if (bg.alpha > 0) fills_.push_back({onScreen, withAlpha(bg, alpha)});
    if (auto* field = dynamic_cast<const platform::TextField*>(&v);
        field && field->borderStyle() == platform::TextBorderStyle::roundedRect)
      fills_.push_back({onScreen, withAlpha(Color{1, 1, 1, 1}, alpha)});  // the field's own white box
    if (auto* button = dynamic_cast<const platform::Button*>(&v)) {
      if (auto image = button->currentBackgroundImage(); image && image->pixelWidth() > 0 && image->pixelHeight() > 0)
        fills_.push_back({onScreen, withAlpha(image->pixel(image->pixelWidth() / 2, image->pixelHeight() / 2), alpha)});
    }
  }

  void checkContrast(const View& v, const Rect& visible, const Color& text, const platform::Font& font,
                     double alpha) {
    if (text.alpha <= 0) return;
    const Color behind = backgroundAt(visible.center());
    const Color shown = over(withAlpha(text, alpha), behind);
    const double ratio = sdk::contrastRatio(shown, behind);
    const double needed = minimumContrast(font.size, font.isBold());
    if (ratio + 1e-9 < needed)
      add(WarningKind::lowContrast, v, fixed(ratio, 2) + ":1, needs " + fixed(needed, 1) + ":1 at " +
                                           fixed(font.size, 0) + " pt");
  }

  void checkPlacement(const View& v, const Rect& r) {
    auto inside = [](const Rect& inner, const Rect& outer) {
      return inner.minX() >= outer.minX() - kEdgeSlack && inner.maxX() <= outer.maxX() + kEdgeSlack &&
             inner.minY() >= outer.minY() - kEdgeSlack && inner.maxY() <= outer.maxY() + kEdgeSlack;
    };
    auto where = [](const Rect& x) {
      return "at " + fixed(x.minX()) + "," + fixed(x.minY()) + " size " + fixed(x.width()) + "x" + fixed(x.height());
    };
    if (!inside(r, screen_))
      add(WarningKind::offScreen, v, where(r) + " on a " + fixed(screen_.width()) + "x" + fixed(screen_.height()) +
                                         " screen");
    else if (!inside(r, safe_))
      add(WarningKind::outsideSafeArea, v, where(r) + ", safe area " + where(safe_));
  }

  void cutShort(const View& v, const std::string& what, double needed, double has) {
    add(WarningKind::cutShort, v, what + " needs " + fixed(needed) + " pt, has " + fixed(has) + " pt");
  }

  // Checks the text the view shows (`visible`: its part on screen); true when it shows any.
  bool checkText(const View& v, const Rect& visible, double alpha) {
    if (auto* label = dynamic_cast<const platform::Label*>(&v)) {
      if (label->text().empty()) return false;
      const Rect b = label->bounds();
      if (label->numberOfLines() == 1) {
        const double w = label->sizeThatFits({0, 0}).width;
        if (w > b.width() + kFitSlack) cutShort(v, "width", w, b.width());
      } else {
        const double h = label->sizeThatFits({b.width(), 0}).height;
        if (h > b.height() + kFitSlack) cutShort(v, "height", h, b.height());
      }
      // A disabled control's title is exempt from the contrast minimum.
      auto* control = dynamic_cast<const platform::Control*>(v.superview().get());
      if (!control || control->isEnabled()) checkContrast(v, visible, label->textColor(), label->font(), alpha);
      return true;
    }
    if (auto* field = dynamic_cast<const platform::TextField*>(&v)) {
      const double room = field->textRect().width();
      if (field->text().empty()) {
        if (field->placeholder().empty()) return false;
        const double w = platform::measureText(field->placeholder(), field->font()).width;
        if (w > room + kFitSlack) cutShort(v, "placeholder width", w, room);
        return true;
      }
      // A text wider than the field runs on past its edge.
      const double w = platform::measureText(field->displayText(), field->font()).width;
      if (w > room + kFitSlack) cutShort(v, "text width", w, room);
      checkContrast(v, visible, field->textColor(), field->font(), alpha);
      return true;
    }
    if (auto* text = dynamic_cast<const platform::TextView*>(&v)) {
      if (text->text().empty()) return false;
      checkContrast(v, visible, text->textColor(), text->font(), alpha);
      return true;
    }
    if (auto* tabs = dynamic_cast<const platform::SegmentedControl*>(&v)) {
      if (tabs->numberOfSegments() == 0) return false;
      // Each title in the selected (heavier) weight, with the segment's padding.
      const double segment = tabs->bounds().width() / tabs->numberOfSegments() - 8;
      for (int i = 0; i < tabs->numberOfSegments(); ++i) {
        const double w =
            platform::measureText(tabs->title(i), {tabs->font().size, platform::FontWeight::semibold}).width;
        if (w > segment + kFitSlack) cutShort(v, "tab \"" + tabs->title(i) + "\"", w, segment);
      }
      checkContrast(v, visible, tabs->titleColor(platform::controlStateNormal), tabs->font(), alpha);
      return true;
    }
    return false;
  }

  // `alpha`: the product of the ancestors' alpha; `clip`: what the clipping ancestors
  // leave visible (a view wholly outside it is not drawn, so not checked); `scrolled`:
  // inside a scrolling list, whose rows are meant to run past its edges (the list
  // itself is placed).
  void visit(const View& v, double alpha, Rect clip, bool scrolled) {
    const platform::ViewPresentation p = v.presentation();
    if (v.isHidden() || p.alpha <= 0) return;
    alpha *= p.alpha;
    const Rect onScreen = v.asWindow() ? v.frame() : v.convert(v.bounds(), nullptr);
    const bool drawn = onScreen.intersects(clip);
    if (drawn) {
      recordPaint(v, intersection(onScreen, clip), alpha);
      // The colour behind a text is taken at the middle of its visible part.
      if (checkText(v, intersection(onScreen, clip), alpha) && !scrolled) checkPlacement(v, onScreen);
    }
    if (v.clipsToBounds()) {
      if (!drawn) return;
      clip = intersection(clip, onScreen);
    }
    const bool scrolls = scrolled || dynamic_cast<const platform::ScrollView*>(&v) != nullptr;
    for (const auto& sub : v.subviews()) visit(*sub, alpha, clip, scrolls);
  }

  static Rect intersection(const Rect& a, const Rect& b) {
    const double x = std::max(a.minX(), b.minX()), y = std::max(a.minY(), b.minY());
    return {x, y, std::max(0.0, std::min(a.maxX(), b.maxX()) - x), std::max(0.0, std::min(a.maxY(), b.maxY()) - y)};
  }

  platform::Application& app_;
  Color backdrop_;
  Rect screen_, safe_;
  std::vector<Fill> fills_;
  std::vector<ViewWarning> warnings_;
};

}  // namespace

std::string_view warningKindName(WarningKind kind) {
  switch (kind) {
    case WarningKind::cutShort: return "cut-short";
    case WarningKind::offScreen: return "off-screen";
    case WarningKind::outsideSafeArea: return "outside-safe-area";
    case WarningKind::lowContrast: return "low-contrast";
  }
  return "unknown";
}

bool isLargeText(double pointSize, bool bold) { return pointSize >= 18 || (bold && pointSize >= 14); }

double minimumContrast(double pointSize, bool bold) {
  return isLargeText(pointSize, bold) ? sdk::kLargeTextContrast : sdk::kReadableContrast;
}

std::vector<ViewWarning> findViewWarnings(platform::Application& app, const platform::Color& backdrop) {
  app.layoutPass();
  return Walker(app, backdrop).run();
}

}  // namespace gallery

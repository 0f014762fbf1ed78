// Draws the resource bundle's icons with Cairo and writes each one as PNG files at 1x, 2x
// and 3x ("name.png", "name@2x.png", "name@3x.png"), plain or enciphered with the resource
// cipher like the bundle's other files. The glyphs are simple shapes drawn here from
// scratch; the same Cairo version gives the same pixels on every run.
//
//   icon_gen --out DIR [--encipher] [--stamp FILE]
//
// DIR is created when missing; a file is replaced only once its whole content is written.
// --stamp: a file touched after every icon was written (the build's output marker).
// Exits 1 when an icon cannot be drawn or written.

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/atomic_file.h"
#include "sdk/base/resource_cipher.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgba {
  double r, g, b, a = 1;
};

constexpr Rgba kWhite{1, 1, 1};
constexpr Rgba kBlack{0, 0, 0};            // template glyphs: only their alpha counts
constexpr Rgba kFieldGrey{0.557, 0.557, 0.576};  // #8E8E93
constexpr Rgba kBadgeGrey{0.682, 0.682, 0.698};  // #AEAEB2
constexpr Rgba kBadgeBlue{0.0, 0.478, 1.0};      // #007AFF
constexpr Rgba kBadgeGreen{0.204, 0.780, 0.349}; // #34C759
constexpr Rgba kMarkBlue{0.094, 0.467, 0.949};   // #1877F2
constexpr Rgba kMarkSteel{0.0, 0.467, 1.0};      // #0077FF
constexpr Rgba kBallBlue{0.216, 0.427, 0.957};   // #376DF4

// Every glyph is drawn on a 24 × 24 unit grid; the icon's side in points maps onto it.
using Glyph = std::function<void(cairo_t*, const Rgba&)>;

void setColor(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void strokeWidth(cairo_t* cr, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// Later drawing removes paint instead of adding it (holes in a filled shape).
void cutOut(cairo_t* cr) { cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR); }
void paintOver(cairo_t* cr) { cairo_set_operator(cr, CAIRO_OPERATOR_OVER); }

// The glyphs, each inside the 24-unit square with about two units of margin.

void person(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  cairo_arc(cr, 12, 7.5, 4.5, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_move_to(cr, 3.5, 21.5);
  cairo_curve_to(cr, 3.5, 15.5, 7.5, 13.5, 12, 13.5);
  cairo_curve_to(cr, 16.5, 13.5, 20.5, 15.5, 20.5, 21.5);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void lock(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  strokeWidth(cr, 2.2);
  cairo_move_to(cr, 7.5, 11);
  cairo_line_to(cr, 7.5, 8);
  cairo_arc(cr, 12, 8, 4.5, kPi, 2 * kPi);
  cairo_line_to(cr, 16.5, 11);
  cairo_stroke(cr);
  roundedRect(cr, 4.5, 10.5, 15, 11, 2);
  cairo_fill(cr);
  cutOut(cr);
  cairo_arc(cr, 12, 15, 1.6, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_rectangle(cr, 11.3, 15, 1.4, 3.5);
  cairo_fill(cr);
  paintOver(cr);
}

void phone(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  strokeWidth(cr, 2);
  roundedRect(cr, 6.5, 2.5, 11, 19, 2.5);
  cairo_stroke(cr);
  cairo_move_to(cr, 10.5, 5.5);
  cairo_line_to(cr, 13.5, 5.5);
  cairo_stroke(cr);
  cairo_arc(cr, 12, 18, 1.2, 0, 2 * kPi);
  cairo_fill(cr);
}

// A code entry: a rounded frame holding three dots.
void codeBox(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  strokeWidth(cr, 2);
  roundedRect(cr, 2.5, 6.5, 19, 11, 3);
  cairo_stroke(cr);
  for (double x : {7.5, 12.0, 16.5}) {
    cairo_arc(cr, x, 12, 1.6, 0, 2 * kPi);
    cairo_fill(cr);
  }
}

void eyeOutline(cairo_t* cr) {
  cairo_move_to(cr, 2, 12);
  cairo_curve_to(cr, 5, 6.5, 8.5, 5, 12, 5);
  cairo_curve_to(cr, 15.5, 5, 19, 6.5, 22, 12);
  cairo_curve_to(cr, 19, 17.5, 15.5, 19, 12, 19);
  cairo_curve_to(cr, 8.5, 19, 5, 17.5, 2, 12);
  cairo_close_path(cr);
}

void eyeOpen(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  strokeWidth(cr, 1.8);
  eyeOutline(cr);
  cairo_stroke(cr);
  cairo_arc(cr, 12, 12, 3.5, 0, 2 * kPi);
  cairo_fill(cr);
}

void eyeClosed(cairo_t* cr, const Rgba& c) {
  eyeOpen(cr, c);
  // A slash with a gap on either side of it, so it reads over the outline.
  cutOut(cr);
  strokeWidth(cr, 4.5);
  cairo_move_to(cr, 4, 21);
  cairo_line_to(cr, 20, 3);
  cairo_stroke(cr);
  paintOver(cr);
  setColor(cr, c);
  strokeWidth(cr, 1.8);
  cairo_move_to(cr, 4, 21);
  cairo_line_to(cr, 20, 3);
  cairo_stroke(cr);
}

void tickBoxEmpty(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  strokeWidth(cr, 2);
  roundedRect(cr, 3, 3, 18, 18, 4);
  cairo_stroke(cr);
}

void tickBoxTicked(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  roundedRect(cr, 2, 2, 20, 20, 4.5);
  cairo_fill(cr);
  cutOut(cr);
  strokeWidth(cr, 2.6);
  cairo_move_to(cr, 6.5, 12.5);
  cairo_line_to(cr, 10.5, 16.5);
  cairo_line_to(cr, 17.5, 8);
  cairo_stroke(cr);
  paintOver(cr);
}

// The channel list's selection mark: an empty ring, and a filled disc with a tick cut out.
void markRing(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  strokeWidth(cr, 1.8);
  cairo_arc(cr, 12, 12, 9, 0, 2 * kPi);
  cairo_stroke(cr);
}

void markTicked(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  cairo_arc(cr, 12, 12, 10, 0, 2 * kPi);
  cairo_fill(cr);
  cutOut(cr);
  strokeWidth(cr, 2.4);
  cairo_move_to(cr, 7, 12.5);
  cairo_line_to(cr, 10.5, 16);
  cairo_line_to(cr, 17, 8.5);
  cairo_stroke(cr);
  paintOver(cr);
}

// A card with a head and two text lines: the account of a name and a password.
void idCard(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  strokeWidth(cr, 2);
  roundedRect(cr, 2.5, 5, 19, 14, 2.5);
  cairo_stroke(cr);
  cairo_arc(cr, 8.5, 10.5, 2.2, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_move_to(cr, 5, 16.5);
  cairo_curve_to(cr, 5, 14, 6.8, 13.5, 8.5, 13.5);
  cairo_curve_to(cr, 10.2, 13.5, 12, 14, 12, 16.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  strokeWidth(cr, 1.6);
  cairo_move_to(cr, 14.5, 10);
  cairo_line_to(cr, 18.5, 10);
  cairo_move_to(cr, 14.5, 14);
  cairo_line_to(cr, 18, 14);
  cairo_stroke(cr);
}

void star(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  for (int i = 0; i < 10; ++i) {
    double radius = i % 2 == 0 ? 10 : 4.2;
    double angle = -kPi / 2 + i * kPi / 5;
    double x = 12 + radius * std::cos(angle), y = 12.8 + radius * std::sin(angle);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

// A plain lower-case f of two strokes: a stem with a hooked top, and a bar.
void letterF(cairo_t* cr, const Rgba& c, double width) {
  setColor(cr, c);
  strokeWidth(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(cr, 11, 21.5);
  cairo_line_to(cr, 11, 9);
  cairo_curve_to(cr, 11, 5.2, 12.8, 3.8, 16.5, 4.2);
  cairo_stroke(cr);
  cairo_move_to(cr, 7, 11);
  cairo_line_to(cr, 16, 11);
  cairo_stroke(cr);
}

// "V" and "K" side by side as plain strokes.
void lettersVk(cairo_t* cr, const Rgba& c, double width) {
  setColor(cr, c);
  strokeWidth(cr, width);
  cairo_move_to(cr, 2.5, 7);
  cairo_line_to(cr, 6.75, 17);
  cairo_line_to(cr, 11, 7);
  cairo_stroke(cr);
  cairo_move_to(cr, 14, 7);
  cairo_line_to(cr, 14, 17);
  cairo_move_to(cr, 21, 7);
  cairo_line_to(cr, 14.5, 12);
  cairo_line_to(cr, 21.5, 17);
  cairo_stroke(cr);
}

void markF(cairo_t* cr, const Rgba& c) { letterF(cr, c, 2.8); }
void markVk(cairo_t* cr, const Rgba& c) { lettersVk(cr, c, 2.2); }

// The saved-account badges: a coloured disc (or rounded square) with a white glyph,
// the glyph shrunk to leave a ring of colour around it.
Glyph badge(Rgba fill, bool square, Glyph inner, double innerScale = 0.62) {
  return [=](cairo_t* cr, const Rgba&) {
    setColor(cr, fill);
    if (square)
      roundedRect(cr, 1, 1, 22, 22, 6);
    else
      cairo_arc(cr, 12, 12, 11, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, 12, 12);
    cairo_scale(cr, innerScale, innerScale);
    cairo_translate(cr, -12, -12);
    inner(cr, kWhite);
    cairo_restore(cr);
  };
}

void questionCircle(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  cairo_arc(cr, 12, 12, 10.5, 0, 2 * kPi);
  cairo_fill(cr);
  cutOut(cr);
  strokeWidth(cr, 2.4);
  cairo_arc(cr, 12, 9.3, 3.3, kPi, 2.35 * kPi);
  cairo_curve_to(cr, 12.8, 12.6, 12, 13, 12, 14.6);
  cairo_stroke(cr);
  cairo_arc(cr, 12, 17.8, 1.5, 0, 2 * kPi);
  cairo_fill(cr);
  paintOver(cr);
}

void paperPlane(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  cairo_move_to(cr, 21.5, 2.5);
  cairo_line_to(cr, 2.5, 10.5);
  cairo_line_to(cr, 9.5, 13.5);
  cairo_line_to(cr, 12.5, 21.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  cutOut(cr);
  strokeWidth(cr, 1.4);
  cairo_move_to(cr, 9.5, 13.5);
  cairo_line_to(cr, 17, 7);
  cairo_stroke(cr);
  paintOver(cr);
}

void envelope(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  roundedRect(cr, 2, 5, 20, 14, 2.5);
  cairo_fill(cr);
  cutOut(cr);
  strokeWidth(cr, 1.6);
  cairo_move_to(cr, 3.5, 7);
  cairo_line_to(cr, 12, 13.2);
  cairo_line_to(cr, 20.5, 7);
  cairo_stroke(cr);
  paintOver(cr);
}

void headphones(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  strokeWidth(cr, 2);
  cairo_arc(cr, 12, 13, 8.5, kPi, 2 * kPi);
  cairo_stroke(cr);
  roundedRect(cr, 2.5, 13, 5, 8.5, 2);
  cairo_fill(cr);
  roundedRect(cr, 16.5, 13, 5, 8.5, 2);
  cairo_fill(cr);
}

// The floating ball's own face: a blue disc with a white ring and a star.
void ball(cairo_t* cr, const Rgba&) {
  setColor(cr, kBallBlue);
  cairo_arc(cr, 12, 12, 11.5, 0, 2 * kPi);
  cairo_fill(cr);
  setColor(cr, Rgba{1, 1, 1, 0.85});
  cairo_set_line_width(cr, 1.2);
  cairo_arc(cr, 12, 12, 9, 0, 2 * kPi);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, 12, 12);
  cairo_scale(cr, 0.55, 0.55);
  cairo_translate(cr, -12, -12.8);
  star(cr, kWhite);
  cairo_restore(cr);
}

// The user-centre panel's handle: a wide chevron pointing down (the panel's way out).
void handleChevron(cairo_t* cr, const Rgba& c) {
  setColor(cr, c);
  cairo_set_line_width(cr, 2.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, 3, 9);
  cairo_line_to(cr, 12, 15);
  cairo_line_to(cr, 21, 9);
  cairo_stroke(cr);
}

struct Icon {
  std::string name;  // file name without scale suffix and extension, relative to DIR
  double side;       // points
  Glyph glyph;
  Rgba color;
};

std::vector<Icon> icons() {
  return {
      // Form fields and the secure-entry toggle.
      {"field_account", 20, person, kFieldGrey},
      {"field_password", 20, lock, kFieldGrey},
      {"field_phone", 20, phone, kFieldGrey},
      {"field_code", 20, codeBox, kFieldGrey},
      {"eye_open", 20, eyeOpen, kFieldGrey},
      {"eye_closed", 20, eyeClosed, kFieldGrey},
      // The agreement tick box (drawn as templates: the label tints them).
      {"tick_box_empty", 16, tickBoxEmpty, kBlack},
      {"tick_box_ticked", 16, tickBoxTicked, kBlack},
      // Login-way buttons: white glyphs on the way's colour.
      {"way_guest", 20, person, kWhite},
      {"way_account", 20, idCard, kWhite},
      {"way_phone", 20, phone, kWhite},
      {"way_facebook", 20, markF, kWhite},
      {"way_vk", 20, markVk, kWhite},
      {"way_partner", 20, star, kWhite},
      // Saved accounts: a badge per login type.
      {"saved_password", 24, badge(kBadgeBlue, false, lock), kWhite},
      {"saved_phone", 24, badge(kBadgeGreen, false, phone), kWhite},
      {"saved_facebook", 24, badge(kMarkBlue, false, [](cairo_t* cr, const Rgba& c) { letterF(cr, c, 3.2); }, 0.75), kWhite},
      {"saved_vk", 24, badge(kMarkSteel, true, [](cairo_t* cr, const Rgba& c) { lettersVk(cr, c, 2.6); }, 0.72), kWhite},
      {"saved_default", 24, badge(kBadgeGrey, false, person), kWhite},
      // The support screen's symbols, named like the system symbols they stand for.
      {"questionmark.circle.fill", 24, questionCircle, kBlack},
      {"paperplane.fill", 24, paperPlane, kBlack},
      {"envelope.fill", 24, envelope, kBlack},
      {"headphones", 24, headphones, kBlack},
      // The channel list's selection mark (the selected one is a template the cell tints).
      {"pay_mark_empty", 22, markRing, kBadgeGrey},
      {"pay_mark_selected", 22, markTicked, kBlack},
      // The floating ball's default face.
      {"ball_default", 60, ball, kWhite},
      // The user-centre panel's handle.
      {"panel_handle", 24, handleChevron, kFieldGrey},
  };
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

std::optional<std::vector<std::uint8_t>> renderPng(const Icon& icon, int scale) {
  int pixels = static_cast<int>(std::lround(icon.side * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, pixels / 24.0, pixels / 24.0);
  icon.glyph(cr, icon.color);
  cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<std::uint8_t> png;
  cairo_status_t written = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
  cairo_surface_destroy(surface);
  if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS || png.empty()) return std::nullopt;
  return png;
}

int usage() {
  std::fprintf(stderr, "usage: icon_gen --out DIR [--encipher] [--stamp FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out, stamp;
  bool encipher = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--out" && i + 1 < argc)
      out = argv[++i];
    else if (arg == "--stamp" && i + 1 < argc)
      stamp = argv[++i];
    else if (arg == "--encipher")
      encipher = true;
    else
      return usage();
  }
  if (out.empty()) return usage();
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "icon_gen: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  for (const Icon& icon : icons()) {
    for (int scale : {1, 2, 3}) {
      auto png = renderPng(icon, scale);
      if (!png) {
        std::fprintf(stderr, "icon_gen: cannot draw %s at %dx\n", icon.name.c_str(), scale);
        return 1;
      }
      std::vector<std::uint8_t> bytes = *png;
      if (encipher) {
        auto enciphered = sdk::encipherResource(bytes);
        if (!enciphered) {
          std::fprintf(stderr, "icon_gen: the random generator failed\n");
          return 1;
        }
        bytes = std::move(*enciphered);
      }
      std::string file = icon.name + (scale == 1 ? "" : "@" + std::to_string(scale) + "x") + ".png";
      platform::Error error;
      if (!platform::writeFileAtomically(out / file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                         0644, &error)) {
        std::fprintf(stderr, "icon_gen: cannot write %s: %s\n", (out / file).c_str(), error.description.c_str());
        return 1;
      }
    }
  }
  if (!stamp.empty() && !platform::writeFileAtomically(stamp, "")) {
    std::fprintf(stderr, "icon_gen: cannot write %s\n", stamp.c_str());
    return 1;
  }
  return 0;
}

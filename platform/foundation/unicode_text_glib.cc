// UnicodeText over GLib's UTF-8 functions.

#include <glib.h>

#include <memory>

#include "platform/foundation/unicode_text.h"

namespace platform {
namespace {

struct GFree {
  void operator()(char* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

// Takes ownership of a string GLib allocated, so it is freed with g_free once copied. A null
// result, GLib's way of reporting failure, becomes a copy of the fallback.
std::string taken(char* text, std::string_view fallback) {
  GText owned(text);
  return owned ? std::string(owned.get()) : std::string(fallback);
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

class GlibUnicodeText final : public UnicodeText {
 public:
  // GLib's length-taking validation rejects NUL bytes too, so an embedded NUL becomes U+FFFD like
  // any bad byte. The other methods pass through here first, because GLib's text functions expect
  // valid UTF-8.
  std::string wellFormed(std::string_view text) const override {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
    return taken(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), {});
  }

  std::string caseFolded(std::string_view text) const override {
    std::string valid = wellFormed(text);
    return taken(g_utf8_casefold(valid.data(), static_cast<gssize>(valid.size())), valid);
  }

  std::string withoutMarks(std::string_view text) const override {
    std::string valid = wellFormed(text);
    GText decomposed(g_utf8_normalize(valid.data(), static_cast<gssize>(valid.size()), G_NORMALIZE_NFD));
    if (!decomposed) return valid;
    std::string out;
    // Stopping at the terminator loses nothing, as wellFormed left no NUL inside the text. What
    // remains is not recomposed, so characters without marks also stay in decomposed form.
    for (const char* p = decomposed.get(); *p; p = g_utf8_next_char(p)) {
      GUnicodeType type = g_unichar_type(g_utf8_get_char(p));
      if (type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK)
        continue;
      out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    return out;
  }

  int collate(std::string_view a, std::string_view b) const override {
    std::string va = wellFormed(a), vb = wellFormed(b);
    // GLib promises only the sign of its result, while the interface promises exactly -1, 0 or 1.
    return sign(g_utf8_collate(va.c_str(), vb.c_str()));
  }
};

}  // namespace

const UnicodeText& UnicodeText::system() {
  static const GlibUnicodeText instance;
  return instance;
}

}  // namespace platform

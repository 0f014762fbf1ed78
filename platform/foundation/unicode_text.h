#pragma once
// Unicode text operations the SDK's text rules need (case-insensitive search and
// ordering of names, countries and keys): case folding, accent stripping and the
// locale's collation. UnicodeText is the interface; UnicodeText::system() is the GLib
// backend (unicode_text_glib.cc). Every operation accepts any bytes: malformed UTF-8 is
// read with U+FFFD in place of each bad sequence. Pure functions; any thread.

#include <string>
#include <string_view>

namespace platform {

class UnicodeText {
 public:
  virtual ~UnicodeText() = default;

  // The process's backend. Lives as long as the process; stateless.
  static const UnicodeText& system();

  // The text as well-formed UTF-8: unchanged when it already is.
  virtual std::string wellFormed(std::string_view text) const = 0;
  // The full Unicode case folding ("Straße" and "STRASSE" fold alike).
  virtual std::string caseFolded(std::string_view text) const = 0;
  // The text decomposed (NFD) without its combining marks: "Åland" gives "Aland".
  virtual std::string withoutMarks(std::string_view text) const = 0;
  // The order of the two texts in the process's collation locale: -1, 0 or 1.
  virtual int collate(std::string_view a, std::string_view b) const = 0;
};

}  // namespace platform

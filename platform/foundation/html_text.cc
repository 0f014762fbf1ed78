/*
 * Builds the escaped copy in one pass over the input, so the ampersands it inserts are never
 * escaped again.
 */
#include "platform/foundation/html_text.h"

namespace platform {

std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // Every byte of a multibyte UTF-8 character lands here, so such characters stay intact.
      default: out += c;
    }
  }
  return out;
}

}  // namespace platform

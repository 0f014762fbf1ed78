/*
 * Treats the run list as one UTF-8 string, so offsets are bytes and an attachment takes three.
 */
#include "platform/uikit/attributed_text.h"

namespace platform {

namespace {
constexpr size_t kReplacementLength = 3;  // U+FFFC in UTF-8
}

std::string AttributedText::string() const {
  std::string out;
  for (const TextRun& run : runs_) out += run.attachment ? std::string("\xEF\xBF\xBC") : run.text;
  return out;
}

std::optional<size_t> AttributedText::runAt(size_t offset) const {
  size_t start = 0;
  for (size_t i = 0; i < runs_.size(); ++i) {
    size_t length = runs_[i].attachment ? kReplacementLength : runs_[i].text.size();
    // The end is exclusive, so an empty text run never matches and a boundary offset belongs to
    // the following run.
    if (offset >= start && offset < start + length) return i;
    start += length;
  }
  return std::nullopt;
}

}  // namespace platform

#pragma once
// Text made of runs, each with its own font, colour and underline, or an inline image
// (an attachment, drawn in the line like a character).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/color.h"
#include "platform/uikit/font.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/image.h"

namespace platform {

struct TextRun {
  std::string text;  // UTF-8; ignored for an attachment
  std::optional<Font> font;    // none: the label's font
  std::optional<Color> color;  // none: the label's colour
  bool underline = false;
  // An inline image in place of text, of attachmentSize (zero: the image's size), its
  // bottom on the baseline.
  ImagePtr attachment;
  Size attachmentSize;
  // A value the owner can find again by position (a link target, a role).
  std::string tag;

  static TextRun plain(std::string text) {
    TextRun run;
    run.text = std::move(text);
    return run;
  }
  static TextRun image(ImagePtr image, Size size = {}) {
    TextRun run;
    run.attachment = std::move(image);
    run.attachmentSize = size;
    return run;
  }
};

class AttributedText {
 public:
  AttributedText() = default;
  explicit AttributedText(std::string text) { runs_.push_back(TextRun::plain(std::move(text))); }
  explicit AttributedText(std::vector<TextRun> runs) : runs_(std::move(runs)) {}

  AttributedText& append(TextRun run) {
    runs_.push_back(std::move(run));
    return *this;
  }
  const std::vector<TextRun>& runs() const { return runs_; }
  bool empty() const { return runs_.empty(); }
  // The plain text; an attachment counts as U+FFFC (the object replacement character).
  std::string string() const;
  // The run that holds the byte at `offset` of string(), or nullopt past the end.
  std::optional<size_t> runAt(size_t offset) const;

  bool operator==(const AttributedText&) const = default;

 private:
  std::vector<TextRun> runs_;
};

// TextRun equality for the above (images compare by identity).
inline bool operator==(const TextRun& a, const TextRun& b) {
  return a.text == b.text && a.font == b.font && a.color == b.color && a.underline == b.underline &&
         a.attachment == b.attachment && a.attachmentSize == b.attachmentSize && a.tag == b.tag;
}

}  // namespace platform

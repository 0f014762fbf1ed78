#pragma once
// A line format read once and filled many times. The log writers fill the same format
// for every line; when the format uses only the plain conversions the fields need ("%@"
// for a text, "%lu" and its kin or "%@" for a number, "%%"), it is split into literal
// pieces once and each line is assembled from the pieces and the fields. Any other
// format (widths, flags, positions, a conversion without its field) is handed to the
// platform's formatter for every line. Both roads give the same text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/string_format.h"

namespace sdk {

class LineTemplate {
 public:
  enum class Field { text, number };

  // `fields` are the kinds of the values fill() receives, in order.
  LineTemplate(std::string format, std::vector<Field> fields);

  // One value per field, of the field's kind.
  struct Value {
    std::string_view text;
    std::uint64_t number = 0;
  };

  // Appends the filled format to `out`.
  void fill(std::span<const Value> values, std::string& out) const;

  bool empty() const { return format_.empty(); }
  // True when lines are assembled from the pieces (not by the formatter).
  bool isCompiled() const { return compiled_; }

 private:
  struct Piece {
    std::string literal;  // text before the field
    int field = -1;       // index into the values; -1 for the closing literal
    bool isSigned = false;  // "%d" and kin: a number above INT64_MAX prints as the formatter says
  };
  void fillWithFormatter(std::span<const Value> values, std::string& out) const;
  bool compile();

  std::string format_;
  std::vector<Field> fields_;
  std::vector<Piece> pieces_;
  bool compiled_ = false;
};

}  // namespace sdk

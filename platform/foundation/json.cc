#include "platform/foundation/json.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// Writes what Json::dump(2, ' ', false, strict) writes, straight into one string, and
// stops at the first value that dump would throw on (or that is not finite, which dump
// would write as null).
class StrictPrettyWriter {
 public:
  explicit StrictPrettyWriter(std::string& out) : out_(out) {}

  bool value(const Json& v, std::size_t depth) {
    switch (v.type()) {
      case Json::value_t::object:
        return object(v, nullptr, depth);
      case Json::value_t::array: {
        const auto& items = v.get_ref<const Json::array_t&>();
        if (items.empty()) {
          out_ += "[]";
          return true;
        }
        out_ += "[\n";
        bool first = true;
        for (const Json& item : items) {
          if (!first) out_ += ",\n";
          first = false;
          indent(depth + 1);
          if (!value(item, depth + 1)) return false;
        }
        out_ += '\n';
        indent(depth);
        out_ += ']';
        return true;
      }
      case Json::value_t::string:
        return text(v.get_ref<const Json::string_t&>());
      case Json::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        return true;
      case Json::value_t::null:
        out_ += "null";
        return true;
      case Json::value_t::number_integer:
        return integer(v.get<std::int64_t>());
      case Json::value_t::number_unsigned:
        return integer(v.get<std::uint64_t>());
      case Json::value_t::number_float: {
        double d = v.get<double>();
        if (!std::isfinite(d)) return false;
        out_ += v.dump();  // the library's shortest round-trip form ("1.0", "1e+100")
        return true;
      }
      default:  // binary, discarded
        return false;
    }
  }

  // An object, with `overrides` put in as described in the header.
  bool object(const Json& v, const Json* overrides, std::size_t depth) {
    const auto& members = v.get_ref<const Json::object_t&>();
    const Json::object_t* extra = overrides ? &overrides->get_ref<const Json::object_t&>() : nullptr;
    if (members.empty() && (!extra || extra->empty())) {
      out_ += "{}";
      return true;
    }
    out_ += "{\n";
    bool first = true;
    auto member = [&](const std::string& key, const Json& item) {
      if (!first) out_ += ",\n";
      first = false;
      indent(depth + 1);
      if (!text(key)) return false;
      out_ += ": ";
      return value(item, depth + 1);
    };
    for (const auto& [key, item] : members) {
      const Json* replaced = nullptr;
      if (extra)
        if (auto it = extra->find(key); it != extra->end()) replaced = &it->second;
      if (!member(key, replaced ? *replaced : item)) return false;
    }
    if (extra)
      for (const auto& [key, item] : *extra)
        if (members.find(key) == members.end() && !member(key, item)) return false;
    out_ += '\n';
    indent(depth);
    out_ += '}';
    return true;
  }

 private:
  void indent(std::size_t depth) { out_.append(2 * depth, ' '); }

  template <class Int>
  bool integer(Int n) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
    out_.append(digits, end);
    return ec == std::errc();
  }

  // A quoted text, escaped as the library does without ensure_ascii: the two-character
  // escapes, other control characters as \u00xx, everything else as it is once it has
  // been checked to be well-formed UTF-8.
  bool text(const std::string& s) {
    out_ += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    const auto* plainFrom = p;
    auto flush = [&](const unsigned char* to) { out_.append(reinterpret_cast<const char*>(plainFrom), to - plainFrom); };
    while (p < end) {
      unsigned char c = *p;
      if (c >= 0x80) {
        std::size_t length = utf8Length(p, end);
        if (length == 0) return false;
        p += length;
        continue;
      }
      if (c >= 0x20 && c != '"' && c != '\\') {
        ++p;
        continue;
      }
      flush(p);
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
          out_.append(escaped, sizeof escaped);
        }
      }
      plainFrom = ++p;
    }
    flush(p);
    out_ += '"';
    return true;
  }

  // The length of the well-formed UTF-8 sequence at p (no overlong forms, no surrogates,
  // nothing above U+10FFFF), 0 when there is none.
  static std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
      return p + i < end && p[i] >= low && p[i] <= high;
    };
    unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return continuation(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
      return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
      return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
  }

  std::string& out_;
};

// Builds the value from the library's event parser, which itself keeps no call stack per
// level. Unlike the library's own builder it refuses nesting beyond kMaxJsonDepth (the
// code that walks a value recurses) and adds object members in constant time: the
// ordered map finds a key by walking its members, so a big object is given a key index
// while it is read. A repeated key keeps its first place and takes its last value, as
// the library's builder does.
class BoundedBuilder {
 public:
  using Members = Json::object_t::Container;

  explicit BoundedBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t&) { return fail("binary value"); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& key) {
    Open& top = open_.back();
    Members& members = top.value->get_ref<Json::object_t&>();
    if (!top.index && members.size() >= kIndexFrom) {
      top.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < members.size(); ++i) top.index->emplace(members[i].first, i);
    }
    if (top.index) {
      auto [it, added] = top.index->emplace(key, members.size());
      if (!added) {
        slot_ = &members[it->second].second;
        return true;
      }
    } else {
      for (auto& member : members)
        if (member.first == key) {
          slot_ = &member.second;
          return true;
        }
    }
    members.emplace_back(std::move(key), nullptr);
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return fail("not valid JSON (or trailing bytes after the value)");
  }

  const std::string& reason() const { return reason_; }

 private:
  static constexpr std::size_t kIndexFrom = 16;

  struct Open {
    Json* value;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  // Where the next value goes: the top level, the open array's end, or the member slot
  // the last key made.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *open_.back().value;
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  template <class V>
  bool put(V&& v) {
    place(Json(std::forward<V>(v)));
    return true;
  }

  bool open(Json&& container) {
    if (open_.size() >= kMaxJsonDepth) return fail("nested deeper than the limit");
    Json* value = place(std::move(container));
    open_.push_back(Open{value, nullptr});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  bool fail(const char* reason) {
    if (reason_.empty()) reason_ = reason;
    return false;
  }

  Json& root_;
  std::vector<Open> open_;
  Json* slot_ = nullptr;
  std::string reason_;
};

// The input as an iterator type of this file's own. The library's reader is then an
// instantiation no other file shares: it is compiled here, with this file's flags, and the
// calls stay inside this library (a shared copy of the reader could be bound to any other
// file's copy, optimised or not).
struct InputBytes {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;

  reference operator*() const { return *at; }
  InputBytes& operator++() {
    ++at;
    return *this;
  }
  InputBytes operator++(int) {
    InputBytes before = *this;
    ++at;
    return before;
  }
  bool operator==(const InputBytes&) const = default;
};

}  // namespace

std::optional<Json> parseJson(std::string_view bytes, std::string* error) {
  // nlohmann takes a NUL byte for the end of input and accepts bare scalars. A raw NUL can
  // never be part of valid JSON (inside texts it must be escaped), so refuse it outright.
  if (bytes.find('\0') != std::string_view::npos) {
    if (error) *error = "NUL byte in JSON input";
    return std::nullopt;
  }
  Json value;
  BoundedBuilder builder(value);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(InputBytes{bytes.data()}, InputBytes{bytes.data() + bytes.size()}, &builder, nlohmann::detail::input_format_t::json,
                             /*strict=*/true);
  } catch (const std::exception&) {
    parsed = false;  // out of memory
  }
  if (!parsed) {
    if (error) *error = builder.reason().empty() ? "not valid JSON" : builder.reason();
    return std::nullopt;
  }
  if (!value.is_object() && !value.is_array()) {
    if (error) *error = "top level is not an object or an array";
    return std::nullopt;
  }
  return value;
}

std::string toJsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string toPrettyJsonText(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> toStrictPrettyJsonText(const Json& object, const Json* overrides) {
  std::string out;
  out.reserve(1024);
  StrictPrettyWriter writer(out);
  if (overrides) {
    if (!object.is_object() || !overrides->is_object()) return std::nullopt;
    if (!writer.object(object, overrides, 0)) return std::nullopt;
  } else if (!writer.value(object, 0)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace platform

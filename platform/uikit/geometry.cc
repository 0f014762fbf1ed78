/*
 * Combines rectangles, composes and inverts affine transforms, and converts geometry to and from
 * text and JSON. Rectangle operations go through minX() to maxY(), so a negative width or height
 * is normalized first. Parsing consumes a string_view from the front through small helpers, and
 * each failure ends in nullopt. Text output, streams included, formats its numbers through
 * number().
 */
#include "platform/uikit/geometry.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ostream>

namespace platform {

Rect Rect::intersection(const Rect& r) const {
  double x0 = std::max(minX(), r.minX());
  double y0 = std::max(minY(), r.minY());
  double x1 = std::min(maxX(), r.maxX());
  double y1 = std::min(maxY(), r.maxY());
  // Rectangles that only touch have no overlap: {0, 0, 10, 10} and {10, 0, 5, 5} give x0 = x1 =
  // 10. Returning here also keeps negative sizes out of the result.
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& r) const {
  double x0 = std::min(minX(), r.minX());
  double y0 = std::min(minY(), r.minY());
  double x1 = std::max(maxX(), r.maxX());
  double y1 = std::max(maxY(), r.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

Transform Transform::rotation(double radians) {
  double c = std::cos(radians), s = std::sin(radians);
  // Maps (1, 0) to (c, s); as y grows downwards, a positive angle turns clockwise on screen.
  return {c, s, -s, c, 0, 0};
}

Transform Transform::concat(const Transform& n) const {
  // Order matters: translation(10, 0).concat(scale(2)) has tx = 10 * 2 = 20, while the reverse
  // order keeps tx = 10.
  return {a * n.a + b * n.c,           a * n.b + b * n.d,           c * n.a + d * n.c,
          c * n.b + d * n.d,           tx * n.a + ty * n.c + n.tx,  tx * n.b + ty * n.d + n.ty};
}

std::optional<Transform> Transform::inverted() const {
  double det = a * d - b * c;
  if (std::fabs(det) < 1e-12) return std::nullopt;
  Transform inv{d / det, -b / det, -c / det, a / det, 0, 0};
  // Uses the inverted linear part, so it must follow it. For scale 2 with tx = 10, inv.a is 0.5
  // and inv.tx is -5, which takes x' = 10 back to 0.
  inv.tx = -(inv.a * tx + inv.c * ty);
  inv.ty = -(inv.b * tx + inv.d * ty);
  return inv;
}

Rect Transform::apply(const Rect& r) const {
  // All four corners are needed, since a rotation or negative scale changes which of them is
  // outermost.
  Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const Point& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

void skipSpace(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
}

bool readNumber(std::string_view& s, double& out) {
  skipSpace(s);
  const char* begin = s.data();
  const char* end = s.data() + s.size();
  // from_chars rejects a leading plus sign, so it is stepped over here.
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, out);
  // from_chars also reads "inf" and "nan"; the finiteness test keeps them out of coordinates.
  if (ec != std::errc() || !std::isfinite(out)) return false;
  s.remove_prefix(static_cast<size_t>(ptr - s.data()));
  skipSpace(s);
  return true;
}

bool readChar(std::string_view& s, char c) {
  skipSpace(s);
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

std::string number(double v) {
  // Negative zero compares equal to 0, so this assignment drops its sign.
  if (v == 0) v = 0;  // no "-0"
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

}  // namespace

std::optional<Point> pointFromString(std::string_view text) {
  Point p;
  if (!readChar(text, '{') || !readNumber(text, p.x) || !readChar(text, ',') ||
      !readNumber(text, p.y) || !readChar(text, '}'))
    return std::nullopt;
  skipSpace(text);
  // Trailing text makes the whole parse fail, as in "{1, 2}x".
  if (!text.empty()) return std::nullopt;
  return p;
}

std::string toString(Point p) { return "{" + number(p.x) + ", " + number(p.y) + "}"; }
std::string toString(Size s) { return "{" + number(s.width) + ", " + number(s.height) + "}"; }
std::string toString(const Rect& r) { return "{" + toString(r.origin) + ", " + toString(r.size) + "}"; }

std::ostream& operator<<(std::ostream& out, const Point& p) { return out << toString(p); }
std::ostream& operator<<(std::ostream& out, const Size& s) { return out << toString(s); }
std::ostream& operator<<(std::ostream& out, const Rect& r) { return out << toString(r); }
std::ostream& operator<<(std::ostream& out, const EdgeInsets& e) {
  return out << "{" << number(e.top) << ", " << number(e.left) << ", " << number(e.bottom) << ", " << number(e.right) << "}";
}

Json toJson(const Rect& r) {
  return Json{{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
}

std::optional<Rect> rectFromJson(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const char* keys[] = {"x", "y", "width", "height"};
  double out[4];
  for (int i = 0; i < 4; ++i) {
    // All four keys must be present and numeric; other keys are ignored.
    auto it = v.find(keys[i]);
    if (it == v.end() || !it->is_number()) return std::nullopt;
    out[i] = it->get<double>();
  }
  return Rect{out[0], out[1], out[2], out[3]};
}

}  // namespace platform

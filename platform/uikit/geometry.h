#pragma once
// Plane geometry of the view toolkit, in points: points, sizes, rectangles (origin at the
// top left, y grows downwards), edge insets and 2-D affine transforms.

#include <cmath>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/json.h"

namespace platform {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
  Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
  Point operator*(double f) const { return {x * f, y * f}; }
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point o, Size s) : origin(o), size(s) {}
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  bool operator==(const Rect&) const = default;

  double minX() const { return std::fmin(origin.x, origin.x + size.width); }
  double maxX() const { return std::fmax(origin.x, origin.x + size.width); }
  double minY() const { return std::fmin(origin.y, origin.y + size.height); }
  double maxY() const { return std::fmax(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double width() const { return std::fabs(size.width); }
  double height() const { return std::fabs(size.height); }
  Point center() const { return {midX(), midY()}; }
  bool isEmpty() const { return size.width == 0 || size.height == 0; }

  // Half-open: the left and top edges are inside, the right and bottom edges are not.
  bool contains(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  bool contains(const Rect& r) const {
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
  }
  bool intersects(const Rect& r) const {
    return r.minX() < maxX() && minX() < r.maxX() && r.minY() < maxY() && minY() < r.maxY();
  }
  // The overlap, or an empty rectangle at the origin when there is none.
  Rect intersection(const Rect& r) const;
  // The smallest rectangle that holds both (an empty one counts as a point).
  Rect unionWith(const Rect& r) const;
  // Grown (negative) or shrunk (positive) by dx on the left and right, dy on top and bottom.
  Rect insetBy(double dx, double dy) const {
    return {minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy};
  }
  Rect inset(const EdgeInsets& in) const {
    return {minX() + in.left, minY() + in.top, width() - in.left - in.right,
            height() - in.top - in.bottom};
  }
  Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
};

// An affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const Transform&) const = default;

  static Transform identity() { return {}; }
  static Transform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Transform scale(double s) { return scale(s, s); }
  static Transform rotation(double radians);

  bool isIdentity() const { return *this == Transform{}; }
  // This transform followed by `next`.
  Transform concat(const Transform& next) const;
  // Translation applied before this transform (the platform's "translate by").
  Transform translatedBy(double x, double y) const { return translation(x, y).concat(*this); }
  Transform scaledBy(double sx, double sy) const { return scale(sx, sy).concat(*this); }
  // The inverse, or nullopt when the transform is singular (a scale of 0).
  std::optional<Transform> inverted() const;
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The bounding box of the transformed rectangle.
  Rect apply(const Rect& r) const;
};

// Parses the brace form of a point, "{x, y}" (white space allowed around the numbers).
// Returns nullopt for anything else.
std::optional<Point> pointFromString(std::string_view text);
// The brace form of a point, "{12.5, 30}" (shortest round-trip number texts).
std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);

// Printing (test failure messages).
std::ostream& operator<<(std::ostream& out, const Point& p);
std::ostream& operator<<(std::ostream& out, const Size& s);
std::ostream& operator<<(std::ostream& out, const Rect& r);
std::ostream& operator<<(std::ostream& out, const EdgeInsets& e);

// Rectangles in notification payloads: {"x":..,"y":..,"width":..,"height":..}.
Json toJson(const Rect& r);
std::optional<Rect> rectFromJson(const Json& value);

}  // namespace platform

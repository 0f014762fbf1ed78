/*
 * Decodes PNG bytes into a packed vector of premultiplied ARGB words, derives new images from such
 * vectors and encodes them back to PNG through cairo. A lookup by name tries candidate files in
 * turn; each file is read whole, given a scale from its name and passed to the decoder. Every
 * result is built by the constructor, which makes the pixel count match the dimensions, so later
 * code can find a row from the width alone. Changing the tint or the rendering mode makes a new
 * image and leaves the old one as it was.
 */
#include "platform/uikit/image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {

namespace {

// Colour channels are multiplied by the final alpha before rounding, as cairo's ARGB32 format
// expects. Red 1 at alpha 0.5 gives 128 for both alpha and red, so the word is 0x80800000.
std::uint32_t packPremultiplied(const Color& c, double coverage) {
  double a = std::clamp(c.alpha * coverage, 0.0, 1.0);
  auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return (byte(a) << 24) | (byte(c.red * a) << 16) | (byte(c.green * a) << 8) | byte(c.blue * a);
}

struct ReadCursor {
  std::span<const std::uint8_t> bytes;
  size_t offset = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* cursor = static_cast<ReadCursor*>(closure);
  // The offset never passes the size, so this subtraction cannot wrap, whereas offset + length
  // might. A short read fails as a whole, which is how a truncated PNG ends up as a null image.
  if (cursor->bytes.size() - cursor->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, cursor->bytes.data() + cursor->offset, length);
  cursor->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

// Cairo delivers the file in several chunks; appending each one keeps them in file order.
cairo_status_t writeBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

double scaleFromName(const std::filesystem::path& path) {
  std::string stem = path.stem().string();
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
  return 1;
}

}  // namespace

// Negative dimensions become 0, and a scale that is not above 0 becomes 1 because size() divides
// by it.
Image::Image(int pixelWidth, int pixelHeight, double scale, std::vector<std::uint32_t> pixels, ImageRenderingMode mode)
    : width_(std::max(0, pixelWidth)),
      height_(std::max(0, pixelHeight)),
      scale_(scale > 0 ? scale : 1),
      pixels_(std::move(pixels)),
      mode_(mode) {
  // A vector that is too short is padded with clear pixels and one that is too long is cut.
  pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
}

ImagePtr Image::fromPng(std::span<const std::uint8_t> bytes, double scale) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The length test comes first so that memcmp never reads past the end of the input.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0) return nullptr;
  ReadCursor cursor{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readBytes, &cursor);
  // On failure cairo returns an error surface rather than null, so the status has to be asked for.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface);
  int h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  cairo_format_t format = cairo_image_surface_get_format(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  // Rows are copied one at a time because cairo's stride may be wider than the packed row.
  for (int y = 0; y < h; ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * static_cast<size_t>(w)], data + static_cast<ptrdiff_t>(y) * stride,
                static_cast<size_t>(w) * 4);
    // RGB24 leaves the top byte undefined; setting it makes these pixels opaque.
    if (format == CAIRO_FORMAT_RGB24)
      for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] |= 0xff000000u;
  }
  cairo_surface_destroy(surface);
  return std::make_shared<Image>(w, h, scale, std::move(pixels));
}

ImagePtr Image::fromFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  // The extra parentheses around the first argument stop this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return fromPng(bytes, scaleFromName(path));
}

ImagePtr Image::named(std::string_view name, const std::filesystem::path& directory, double preferredScale) {
  if (name.empty()) return nullptr;
  std::string base(name);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) {
    if (auto image = fromFile(directory / base)) return image;
    base.resize(base.size() - 4);
  }
  std::vector<int> scales{3, 2, 1};
  // The stable sort keeps the larger scale first on a tie: a preference of 2 gives the order 2, 3,
  // 1.
  std::stable_sort(scales.begin(), scales.end(), [&](int a, int b) {
    return std::fabs(a - preferredScale) < std::fabs(b - preferredScale);
  });
  for (int s : scales) {
    std::string file = base + (s == 1 ? std::string() : "@" + std::to_string(s) + "x") + ".png";
    if (auto image = fromFile(directory / file)) return image;
  }
  return nullptr;
}

ImagePtr Image::filled(const Color& color, Size size, double scale) {
  // The scale is corrected here as well because the pixel dimensions are computed from it before
  // the constructor runs.
  if (scale <= 0) scale = 1;
  int w = std::max(1, static_cast<int>(std::lround(size.width * scale)));
  int h = std::max(1, static_cast<int>(std::lround(size.height * scale)));
  std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), packPremultiplied(color, 1));
  return std::make_shared<Image>(w, h, scale, std::move(pixels));
}

Color Image::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  std::uint32_t p = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
  // Undoes the premultiplication: 0x80800000 has alpha 128/255, and its red is 128/255 divided by
  // that, which is 1. Zero alpha returns early to avoid dividing by zero.
  double a = (p >> 24) / 255.0;
  if (a == 0) return {0, 0, 0, 0};
  return {((p >> 16) & 0xff) / 255.0 / a, ((p >> 8) & 0xff) / 255.0 / a, (p & 0xff) / 255.0 / a, a};
}

ImagePtr Image::withRenderingMode(ImageRenderingMode mode) const {
  return std::make_shared<Image>(width_, height_, scale_, pixels_, mode);
}

// The colour's own alpha multiplies the pixel's: 0x80 under a colour of alpha 0.5 becomes 0x40.
// The result is marked alwaysOriginal so that a view does not tint it a second time.
ImagePtr Image::tinted(const Color& color) const {
  std::vector<std::uint32_t> out(pixels_.size());
  for (size_t i = 0; i < pixels_.size(); ++i) out[i] = packPremultiplied(color, (pixels_[i] >> 24) / 255.0);
  return std::make_shared<Image>(width_, height_, scale_, std::move(out), ImageRenderingMode::alwaysOriginal);
}

std::vector<std::uint8_t> Image::pngData() const {
  std::vector<std::uint8_t> out;
  if (width_ == 0 || height_ == 0) return out;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height_; ++y)
    std::memcpy(data + static_cast<ptrdiff_t>(y) * stride, &pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_)],
                static_cast<size_t>(width_) * 4);
  // Cairo must be told that its memory was written directly, just as it was flushed before that
  // access.
  cairo_surface_mark_dirty(surface);
  cairo_surface_write_to_png_stream(surface, writeBytes, &out);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace platform

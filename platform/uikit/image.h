#pragma once
// An immutable bitmap with a scale (pixels per point): loaded from PNG files or bytes,
// filled with a colour, tinted for template use. Shared as std::shared_ptr<const Image>.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/foundation/color.h"
#include "platform/uikit/geometry.h"

namespace platform {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

enum class ImageRenderingMode {
  automatic,       // as drawn (image views draw it as it is)
  alwaysOriginal,  // never tinted
  alwaysTemplate,  // only its alpha counts: drawn in the tint colour of the view
};

class Image {
 public:
  // Pixels are premultiplied ARGB, one 32-bit word each, rows top to bottom, no padding.
  Image(int pixelWidth, int pixelHeight, double scale, std::vector<std::uint32_t> pixels,
        ImageRenderingMode mode = ImageRenderingMode::automatic);

  // Decodes PNG bytes; null when they are not a readable PNG.
  static ImagePtr fromPng(std::span<const std::uint8_t> bytes, double scale = 1);
  // Reads a PNG file; the scale comes from an "@2x"/"@3x" name suffix (else 1). Null when
  // the file is missing or not a PNG.
  static ImagePtr fromFile(const std::filesystem::path& path);
  // "<name>@3x.png", "<name>@2x.png", "<name>.png" in the directory, the one closest to
  // `preferredScale` first (and `name` itself when it names a file). Null if none loads.
  static ImagePtr named(std::string_view name, const std::filesystem::path& directory, double preferredScale = 3);
  // An image of one colour.
  static ImagePtr filled(const Color& color, Size size = {1, 1}, double scale = 1);

  // Size in points.
  Size size() const { return {width_ / scale_, height_ / scale_}; }
  double scale() const { return scale_; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }
  // The colour of a pixel (not premultiplied); clear outside the image.
  Color pixel(int x, int y) const;

  ImageRenderingMode renderingMode() const { return mode_; }
  ImagePtr withRenderingMode(ImageRenderingMode mode) const;
  // The image's shape in one colour: every pixel becomes `color` with the pixel's alpha.
  ImagePtr tinted(const Color& color) const;
  // PNG bytes of the image.
  std::vector<std::uint8_t> pngData() const;

 private:
  int width_, height_;
  double scale_;
  std::vector<std::uint32_t> pixels_;
  ImageRenderingMode mode_;
};

}  // namespace platform

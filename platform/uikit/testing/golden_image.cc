/*
 * Decides whether a rendered PNG matches its reference file, trying the cheapest test first.
 * Identical bytes pass at once; otherwise both files are decoded and their pixels compared under a
 * tolerance. A mismatch leaves pictures in an output folder and puts their paths in the message.
 * In update mode the reference is overwritten and nothing is compared.
 */
#include "platform/uikit/testing/golden_image.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

// Returns the largest difference among the four bytes of two pixels, the top byte included. For
// 0xff102030 and 0xff142033 the byte differences are 3, 0, 4 and 0, so the result is 4. The casts
// to int matter, because an unsigned subtraction would wrap when b is larger.
int channelDelta(std::uint32_t a, std::uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int d = std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    largest = std::max(largest, d);
  }
  return largest;
}

std::filesystem::path outputDir() {
  const char* out = std::getenv("GS_GOLDEN_OUT");
  // An empty variable counts as unset.
  std::filesystem::path dir = out && *out ? std::filesystem::path(out) : std::filesystem::temp_directory_path() / "gs-golden";
  std::error_code ec;
  // The error code overload keeps a failed creation from throwing.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// Replaces any existing content. A file that could not be opened also yields false, since the
// stream is then already in a failed state. A bare file name has no parent, so no folder is
// created for it.
bool writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Differing pixels in red over a faded copy of the expected picture.
std::vector<std::uint8_t> differencePng(const Image& actual, const Image& expected, int maxDelta) {
  // Both pictures must have the same size, because one index reads from both. matchGolden checks
  // this before it calls.
  int w = expected.pixelWidth(), h = expected.pixelHeight();
  std::vector<std::uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      std::uint32_t e = expected.pixels()[i];
      std::uint32_t a = actual.pixels()[i];
      // This is the same test compareImages uses for counting, so the red pixels are exactly the
      // ones it counted.
      if (channelDelta(a, e) > maxDelta) {
        out[i] = 0xffff0000u;
      } else {
        std::uint32_t grey = (((e >> 16) & 0xff) + ((e >> 8) & 0xff) + (e & 0xff)) / 3;
        // Squeezes the grey into 192 to 255 so that red stands out: 0 becomes 192, 100 becomes 217
        // and 255 stays 255.
        grey = 192 + grey / 4;
        out[i] = 0xff000000u | (grey << 16) | (grey << 8) | grey;
      }
    }
  return Image(w, h, expected.scale(), std::move(out)).pngData();
}

}  // namespace

ImageComparison compareImages(const Image& actual, const Image& expected, const ImageTolerance& tolerance) {
  ImageComparison r;
  if (actual.pixelWidth() != expected.pixelWidth() || actual.pixelHeight() != expected.pixelHeight()) {
    std::ostringstream m;
    m << "size differs: " << actual.pixelWidth() << "x" << actual.pixelHeight() << " against "
      << expected.pixelWidth() << "x" << expected.pixelHeight();
    r.message = m.str();
    // Pictures of different sizes have no pixel pairing, so the share is set to its maximum and
    // matches keeps its default of false.
    r.differingShare = 1;
    return r;
  }
  size_t differing = 0;
  const size_t count = actual.pixels().size();
  const std::uint32_t* a = actual.pixels().data();
  const std::uint32_t* e = expected.pixels().data();
  for (size_t i = 0; i < count; ++i) {
    if (a[i] == e[i]) continue;  // most pixels; keeps unoptimised builds quick
    int d = channelDelta(a[i], e[i]);
    // Differences within the tolerance are recorded too, so this can be above zero on a match.
    if (d > r.largestDelta) r.largestDelta = d;
    if (d > tolerance.maxChannelDelta) ++differing;
  }
  // A picture without pixels gets share 0 instead of a division by zero.
  r.differingShare = count == 0 ? 0 : static_cast<double>(differing) / static_cast<double>(count);
  // The limit itself passes. With the default 0.002, a picture of 100 by 100 pixels may have 20
  // differing pixels, but 21 fail.
  r.matches = r.differingShare <= tolerance.maxDifferingShare;
  if (!r.matches) {
    std::ostringstream m;
    m << differing << " pixels (" << r.differingShare * 100 << "%) differ by more than " << tolerance.maxChannelDelta
      << "; largest difference " << r.largestDelta;
    r.message = m.str();
  }
  return r;
}

ImageComparison matchGolden(std::span<const std::uint8_t> png, const std::filesystem::path& reference,
                            const ImageTolerance& tolerance) {
  ImageComparison r;
  const char* update = std::getenv("GS_UPDATE_GOLDEN");
  // Only the exact value "1" turns updating on. This comes before the reference is read, so a
  // reference that does not exist yet can be created.
  if (update && std::string(update) == "1") {
    r.rewritten = writeFile(reference, png);
    r.matches = r.rewritten;
    if (!r.rewritten) r.message = "could not write " + reference.string();
    return r;
  }
  // A reference named button.png gives button.actual.png here and button.diff.png below.
  std::filesystem::path out = outputDir() / (reference.stem().string() + ".actual.png");
  std::ifstream in(reference, std::ios::binary);
  if (!in) {
    // A missing reference is a failure, not a pass: matches stays false and the picture is kept
    // for inspection.
    writeFile(out, png);
    r.message = "no reference picture at " + reference.string() + " (run with GS_UPDATE_GOLDEN=1 to create it); " +
                "the rendered picture is at " + out.string();
    return r;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The same encoder on the same pixels writes the same bytes: an identical file needs no
  // decoding and no pixel walk (most runs, and the slow part of a sanitized build).
  if (bytes.size() == png.size() && std::equal(bytes.begin(), bytes.end(), png.begin())) {
    r.matches = true;
    return r;
  }
  auto actual = Image::fromPng(png);
  if (!actual) {
    r.message = "the rendered bytes are not a PNG";
    return r;
  }
  auto expected = Image::fromPng(bytes);
  if (!expected) {
    r.message = "the reference " + reference.string() + " is not a PNG";
    return r;
  }
  // Replaces the whole result, so the file paths are appended to its message afterwards.
  r = compareImages(*actual, *expected, tolerance);
  if (!r.matches) {
    writeFile(out, png);
    std::string diffNote;
    // Without equal sizes no difference picture can be built, and the message then names just the
    // rendered one.
    if (actual->pixelWidth() == expected->pixelWidth() && actual->pixelHeight() == expected->pixelHeight()) {
      std::filesystem::path diff = outputDir() / (reference.stem().string() + ".diff.png");
      writeFile(diff, differencePng(*actual, *expected, tolerance.maxChannelDelta));
      diffNote = ", differences at " + diff.string();
    }
    r.message += " (against " + reference.string() + "; rendered picture at " + out.string() + diffNote + ")";
  }
  return r;
}

}  // namespace platform

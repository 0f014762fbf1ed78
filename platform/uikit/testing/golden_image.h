#pragma once
// Snapshot comparison for tests: a rendered PNG against a reviewed reference file, with a
// small tolerance (a per-channel difference and a share of pixels allowed to differ).
// With GS_UPDATE_GOLDEN=1 in the environment the reference is (re)written instead.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/uikit/image.h"

namespace platform {

struct ImageTolerance {
  int maxChannelDelta = 16;            // 0..255: a pixel differs when a channel differs more
  double maxDifferingShare = 0.002;    // of all pixels
};

struct ImageComparison {
  bool matches = false;
  bool rewritten = false;  // update mode: the reference was written
  double differingShare = 0;
  int largestDelta = 0;
  std::string message;  // why it failed, with the paths of the pictures written for review
};

ImageComparison compareImages(const Image& actual, const Image& expected, const ImageTolerance& tolerance = {});

// Compares PNG bytes with the reference file. On a mismatch (or a missing reference) the
// actual picture and a difference picture are written to `GS_GOLDEN_OUT` (default: the
// system temporary directory, folder gs-golden) for review.
ImageComparison matchGolden(std::span<const std::uint8_t> png, const std::filesystem::path& reference,
                            const ImageTolerance& tolerance = {});

}  // namespace platform

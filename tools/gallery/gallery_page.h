#pragma once
// The gallery's page: one self-contained HTML file (its style and its little filter
// script inline, pictures by relative path, nothing fetched from elsewhere) that shows
// every picture in a grid, grouped by screen, each with its caption and its warnings,
// and failed pictures with the reason.

#include <string>
#include <vector>

#include "tools/gallery/gallery_stage.h"

namespace gallery {

struct PageEntry {
  Shot shot;
  std::string image;  // path relative to the page; empty when the picture failed
  ShotResult result;  // png left empty
  double pointWidth = 0, pointHeight = 0;
};

struct PageInfo {
  std::vector<std::string> languages;
  std::vector<Theme> themes;
  double seconds = 0;  // how long the run took
};

std::string galleryPage(const std::vector<PageEntry>& entries, const PageInfo& info);

// "notched-phone", "landscape"/"portrait" and the like, as captions and file names use them.
std::string orientationName(bool landscape);
// <screen>__<language>_<device>_<orientation>_<theme>.png
std::string imageFileName(const Shot& shot);

}  // namespace gallery

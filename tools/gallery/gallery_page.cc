/*
 * Builds the screen gallery as one HTML string with its style and script inline; the pictures are
 * linked by file name. A first pass over the entries gathers the totals, the header and its
 * filters are written from those, and a second pass groups the entries by screen for the index and
 * the sections. The filters work in the browser alone: each select's name matches a data attribute
 * on the figures, so the markup, the style's class names and the script have to change together.
 */
#include "tools/gallery/gallery_page.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "platform/foundation/html_text.h"

namespace gallery {
namespace {

// Prints without decimals, so 12.4 becomes "12".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// Pictures are shown at this share of their size in points, so a tablet looks bigger
// than a phone, as it is.
constexpr double kThumbnailShare = 0.42;

// The classes warned, failed and warnings are set by galleryPage, while hidden is set by the
// script.
constexpr const char* kStyle = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:0;background:#f4f5f7;color:#1d1f24}
header{position:sticky;top:0;z-index:2;background:#1e1e2a;color:#fff;padding:10px 20px;display:flex;flex-wrap:wrap;gap:8px 20px;align-items:center}
header h1{font-size:18px;margin:0 12px 0 0}
header label{font-size:13px}
header select{margin-left:4px}
#summary{font-size:13px;opacity:.9}
main{padding:8px 20px 40px}
nav{columns:4 220px;font-size:13px;margin:8px 0 16px}
nav a{color:#2457c5;text-decoration:none}
nav .count{color:#b3261e}
section{margin:26px 0}
h2{font-size:17px;margin:0 0 2px}
h2 small{font-weight:normal;color:#667}
.group{color:#667;font-size:12px;text-transform:uppercase;letter-spacing:.05em}
.grid{display:flex;flex-wrap:wrap;gap:14px;align-items:flex-start;margin-top:8px}
figure{margin:0;background:#fff;border:1px solid #d8dbe2;border-radius:6px;padding:6px;width:min-content;min-width:170px}
figure img{display:block;border-radius:3px;background:#000}
figcaption{font-size:12px;color:#445;margin-top:4px}
figure.warned{border-color:#e0a100}
figure.failed{border-color:#b3261e;background:#fff4f3}
ul.warnings{margin:4px 0 0;padding-left:16px;font-size:11.5px;color:#7a4b00}
ul.warnings li{overflow-wrap:anywhere}
.kind{font-weight:600}
.error{color:#b3261e;font-size:12px;max-width:300px}
.hidden{display:none!important}
)";

// A figure shows when each select is either empty ("all") or equal to the figure's data attribute
// of the same name. The checkbox then hides figures without warnings but keeps failed ones, and a
// section with no visible figure is hidden whole.
constexpr const char* kScript = R"(
(function(){
  const picks = Array.from(document.querySelectorAll('header select'));
  const onlyWarned = document.getElementById('only-warned');
  function apply(){
    const want = {};
    picks.forEach(s => want[s.name] = s.value);
    document.querySelectorAll('figure').forEach(f => {
      let show = picks.every(s => !want[s.name] || f.dataset[s.name] === want[s.name]);
      if (onlyWarned.checked && f.dataset.warnings === '0' && !f.classList.contains('failed')) show = false;
      f.classList.toggle('hidden', !show);
    });
    document.querySelectorAll('section').forEach(s => {
      s.classList.toggle('hidden', !s.querySelector('figure:not(.hidden)'));
    });
  }
  picks.forEach(s => s.addEventListener('change', apply));
  onlyWarned.addEventListener('change', apply);
})();
)";

// Here name becomes the key the script looks up in a figure's dataset, so "theme" needs a
// data-theme attribute. It is inserted unescaped and must be a plain word.
std::string select(const std::string& name, const std::string& label, const std::vector<std::string>& values) {
  std::string out = "<label>" + platform::htmlEscaped(label) + "<select name=\"" + name + "\"><option value=\"\">all</option>";
  // An option without a value attribute takes its text as its value, so the text must equal what
  // the figures carry in their data attribute.
  for (const auto& v : values) out += "<option>" + platform::htmlEscaped(v) + "</option>";
  return out + "</select></label>\n";
}

}  // namespace

std::string orientationName(bool landscape) { return landscape ? "landscape" : "portrait"; }

// Every property that tells shots apart goes into the name: screen "login" in "en" on a device
// named "phone", upright, with theme "dark" gives "login__en_phone_portrait_dark.png".
std::string imageFileName(const Shot& shot) {
  return shot.screen + "__" + shot.language + "_" + simulator::deviceName(shot.device) + "_" +
         orientationName(shot.landscape) + "_" + shot.theme.name + ".png";
}

std::string galleryPage(const std::vector<PageEntry>& entries, const PageInfo& info) {
  std::size_t pictures = 0, failed = 0, warned = 0;
  std::map<WarningKind, std::size_t> byKind;
  std::map<std::string, std::size_t> warningsOf;  // per screen
  std::set<std::string> devices;
  for (const auto& e : entries) {
    // Devices are collected before the failure check, so one whose pictures all failed can still
    // be picked in the filter.
    devices.insert(simulator::deviceName(e.shot.device));
    if (!e.result.ok) {
      ++failed;
      continue;
    }
    ++pictures;
    if (!e.result.warnings.empty()) ++warned;
    // Adding zero still creates the screen's entry, so the map's size is the number of screens
    // with at least one picture, warned or not.
    warningsOf[e.shot.screen] += e.result.warnings.size();
    for (const auto& w : e.result.warnings) ++byKind[w.kind];
  }

  std::string html;
  html += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<title>GameShell screen gallery</title>\n<style>";
  html += kStyle;
  html += "</style></head>\n<body>\n<header><h1>Screen gallery</h1>\n";
  html += select("language", "Language", info.languages);
  html += select("device", "Device", std::vector<std::string>(devices.begin(), devices.end()));
  html += select("orientation", "Orientation", {"portrait", "landscape"});
  std::vector<std::string> themeNames;
  for (const auto& t : info.themes) themeNames.push_back(t.name);
  html += select("theme", "Theme", themeNames);
  html += "<label><input type=\"checkbox\" id=\"only-warned\"> only pictures with warnings</label>\n";
  // Two pictures of one screen with 2 and 0 warnings, plus one failure, read "2 pictures of 1
  // screens, 1 with warnings", followed by the kinds and "1 failed". The map's size must be read
  // before the index below, where looking up a screen that only failed adds it.
  html += "<span id=\"summary\">" + std::to_string(pictures) + " pictures of " + std::to_string(warningsOf.size()) +
          " screens, " + std::to_string(warned) + " with warnings";
  for (const auto& [kind, n] : byKind) html += ", " + std::to_string(n) + " " + std::string(warningKindName(kind));
  if (failed) html += ", <b>" + std::to_string(failed) + " failed</b>";
  html += "</span></header>\n<main>\n<p>Themes: ";
  for (std::size_t i = 0; i < info.themes.size(); ++i)
    html += (i ? "; " : "") + std::string("<b>") + platform::htmlEscaped(info.themes[i].name) + "</b>: " +
            platform::htmlEscaped(info.themes[i].caption);
  html += ". Warnings: <span class=\"kind\">cut-short</span> (a text needs more room than its frame), "
          "<span class=\"kind\">off-screen</span> and <span class=\"kind\">outside-safe-area</span> (a text beyond "
          "the screen or its safe area), <span class=\"kind\">low-contrast</span> (text on its background below "
          "4.5:1, 3:1 for large text). Made in " +
          number(info.seconds) + " s.</p>\n<nav>\n";

  // The screens in the catalogue's order, each with its pictures in the run's order.
  std::vector<std::string> order;
  // The pointers lead into the caller's entries, which stay unchanged during this call. The map
  // sorts by name, so the separate order list keeps the sequence of first appearance.
  std::map<std::string, std::vector<const PageEntry*>> byScreen;
  for (const auto& e : entries) {
    if (!byScreen.count(e.shot.screen)) order.push_back(e.shot.screen);
    byScreen[e.shot.screen].push_back(&e);
  }
  for (const auto& name : order) {
    // A name the catalogue does not know gives null; the name then stands in for the title, and
    // the group stays empty in the section below.
    const ScreenEntry* screen = findScreen(name);
    std::string title = screen ? screen->title : name;
    html += "<div><a href=\"#" + platform::htmlEscaped(name) + "\">" + platform::htmlEscaped(title) + "</a>";
    if (warningsOf[name]) html += " <span class=\"count\">" + std::to_string(warningsOf[name]) + "</span>";
    html += "</div>\n";
  }
  html += "</nav>\n";

  for (const auto& name : order) {
    const ScreenEntry* screen = findScreen(name);
    // The id has to match the href written in the index, so both use the same escaped name.
    html += "<section id=\"" + platform::htmlEscaped(name) + "\"><div class=\"group\">" + platform::htmlEscaped(screen ? screen->group : "") +
            "</div><h2>" + platform::htmlEscaped(screen ? screen->title : name) + " <small>" + platform::htmlEscaped(name) +
            "</small></h2>\n<div class=\"grid\">\n";
    for (const PageEntry* e : byScreen[name]) {
      const Shot& s = e->shot;
      const std::string device = simulator::deviceName(s.device);
      const std::string orientation = orientationName(s.landscape);
      const std::string caption = s.language + " · " + device + " · " + orientation + " · " + s.theme.name;
      // Failure takes precedence: a failed shot that also has warnings is marked failed, though
      // its warnings are still listed.
      std::string cls = !e->result.ok ? "failed" : e->result.warnings.empty() ? "" : "warned";
      // These attributes are what the script filters on. They hold the same strings as the options
      // in the header, and the orientation needs no escaping because it is one of two fixed words.
      html += "<figure" + (cls.empty() ? std::string() : " class=\"" + cls + "\"") + " data-language=\"" +
              platform::htmlEscaped(s.language) + "\" data-device=\"" + platform::htmlEscaped(device) + "\" data-orientation=\"" + orientation +
              "\" data-theme=\"" + platform::htmlEscaped(s.theme.name) + "\" data-warnings=\"" +
              std::to_string(e->result.warnings.size()) + "\">";
      if (e->result.ok) {
        const std::string src = platform::htmlEscaped(e->image);
        // The size shown comes from points, not from the image's pixels: a width of 390 points
        // gives 390 * 0.42 = 163.8, written as 164. The link opens the full picture.
        html += "<a href=\"" + src + "\"><img src=\"" + src + "\" width=\"" +
                number(std::round(e->pointWidth * kThumbnailShare)) + "\" height=\"" +
                number(std::round(e->pointHeight * kThumbnailShare)) + "\" alt=\"" + platform::htmlEscaped(name + ", " + caption) +
                "\"></a>";
      } else {
        html += "<div class=\"error\">Not drawn: " + platform::htmlEscaped(e->result.error) + "</div>";
      }
      html += "<figcaption>" + platform::htmlEscaped(caption) + "</figcaption>";
      if (!e->result.warnings.empty()) {
        html += "<ul class=\"warnings\">";
        for (const auto& w : e->result.warnings)
          html += "<li><span class=\"kind\">" + std::string(warningKindName(w.kind)) + "</span> " + platform::htmlEscaped(w.view) +
                  ": " + platform::htmlEscaped(w.detail) + "</li>";
        html += "</ul>";
      }
      html += "</figure>\n";
    }
    html += "</div></section>\n";
  }
  // The script comes last because it looks up the selects and the checkbox as soon as it runs, so
  // they must already be in the page.
  html += "</main>\n<script>";
  html += kScript;
  html += "</script>\n</body></html>\n";
  return html;
}

}  // namespace gallery

/*
 * Text helpers for the login screens that keep no state of their own. Counting and trimming walk
 * the UTF-8 bytes by hand, and the blank check is the trim followed by an empty test. Comparison
 * and search both start from the case folding of the system UnicodeText, and comparison goes on to
 * strip accents and collate. Flags are built byte by byte from the region letters, and login times
 * pick a wording by age first and by day number second.
 */
#include "sdk/account/screens/login_text_rules.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/date_format.h"
#include "platform/foundation/unicode_text.h"
#include "sdk/ui/screen_ui_texts.h"

namespace sdk {

namespace {

bool isTrimmedSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Unicode white space beyond ASCII that a player may type or paste: no-break space,
// the typographic spaces, line and paragraph separators, ideographic space.
std::size_t unicodeSpaceLengthAt(std::string_view text, std::size_t i) {
  static constexpr std::string_view kSpaces[] = {
      "\xC2\xA0",      "\xC2\x85",      "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
      "\xE2\x80\x84",  "\xE2\x80\x85",  "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A",  "\xE2\x80\xA8",  "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  // Reads text[i] unchecked, so i must be below text.size(); both loops in trimmedText keep to
  // that.
  if (isTrimmedSpace(static_cast<unsigned char>(text[i]))) return 1;
  // substr stops at the end of the text, so a sequence cut short there compares unequal instead of
  // being read past the end.
  for (auto s : kSpaces)
    if (text.substr(i, s.size()) == s) return s.size();
  return 0;
}

const platform::UnicodeText& unicode() { return platform::UnicodeText::system(); }

std::string caseFolded(std::string_view text) { return unicode().caseFolded(text); }

// Going through the formatter gives the day in the formatter's own zone. The number is parsed back
// from the text, so the formatter has to use the bare "d" pattern.
int dayOfMonth(const platform::DateFormatter& formatter, double time) {
  return std::atoi(formatter.format(time).c_str());
}

}  // namespace

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE3 >> 4 is 0xE, so
    // 3. A stray continuation byte such as 0x80 matches no pattern and gets 1.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    std::size_t step = 1;
    // Only a complete sequence of continuation bytes is one character.
    if (length > 1 && i + length <= text.size()) {
      bool complete = true;
      for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) complete = false;
      if (complete) step = length;
    }
    i += step;
    ++count;
  }
  return count;
}

std::string trimmedText(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = unicodeSpaceLengthAt(text, begin);
    if (!n) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back over one character and see whether it is white space.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The white space must fill exactly start to end. For "a\xC2\xA0" start steps back from 2 to
    // 1, the length 2 equals 3 - 1, and end becomes 1. A space followed by a stray continuation
    // byte gives 1 against 2 and stops the loop.
    if (unicodeSpaceLengthAt(text, start) != end - start) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

bool isBlankText(std::string_view text) { return trimmedText(text).empty(); }

std::string withoutSpaces(std::string_view text) {
  std::string out;
  // Drops the ASCII space alone; tabs, line breaks and the wider Unicode spaces stay in the text.
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

namespace {

// The case-folded text without its accents (decomposed, combining marks dropped), so
// "Åland" sorts among the A's whatever the process's collation locale is.
std::string baseLetters(std::string_view text) { return unicode().withoutMarks(caseFolded(text)); }

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

// Four steps, each deciding only what the one before left tied: collation of the base letters,
// their bytes, collation of the folded texts with accents, their bytes. Accents therefore matter
// only between texts with the same base letters, and 0 comes out only when the folded forms are
// identical.
int compareIgnoringCase(std::string_view a, std::string_view b) {
  std::string ba = baseLetters(a), bb = baseLetters(b);
  if (int r = unicode().collate(ba, bb)) return r;
  if (int r = sign(ba.compare(bb))) return r;
  std::string fa = caseFolded(a), fb = caseFolded(b);
  if (int r = unicode().collate(fa, fb)) return r;
  return sign(fa.compare(fb));
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  // Only case is folded here; accents are not stripped as they are in compareIgnoringCase.
  return caseFolded(text).find(caseFolded(part)) != std::string::npos;
}

std::string regionFlag(std::string_view regionCode) {
  if (regionCode.size() != 2) return "";
  std::string upper;
  for (char c : regionCode) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return "";
    upper.push_back(static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c));
  }
  // Tested on the upper-cased code, so "tw" gives no flag either.
  if (upper == "TW") return "";
  std::string flag;
  for (char c : upper) {
    // For 'U', 85 + 127397 is 0x1F1FA, which the four pushes write as the UTF-8 bytes F0 9F 87 BA.
    char32_t cp = static_cast<char32_t>(c) + 127397;
    flag.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    flag.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    flag.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    flag.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return flag;
}

std::string relativeLoginTime(double time, double now, const ScreenUiTexts& texts,
                              std::shared_ptr<const platform::TimeZone> zone) {
  const double elapsed = now - time;
  // A time later than now gives a negative elapsed and also lands here.
  if (elapsed < 60) return texts.justNowText();
  if (elapsed < 3600) {
    // The cast cuts the fraction off: 119 seconds give 1 minute, 3599 give 59.
    return std::to_string(static_cast<long>(elapsed / 60)) + texts.minutesAgoText();
  }
  platform::DateFormatter day("d", zone);
  platform::DateFormatter clock("HH:mm", zone);
  platform::DateFormatter monthDay("MM-dd HH:mm", zone);
  const int thatDay = dayOfMonth(day, time), today = dayOfMonth(day, now);
  // A day number alone repeats every month, so it counts as today only together with an age under
  // 24 hours.
  if (elapsed < 86400 && thatDay == today) return texts.todayText() + " " + clock.format(time);
  if (elapsed < 172800 && thatDay != today) {
    if (today - thatDay == 1 || (today == 1 && thatDay - today > 10))
      return texts.yesterdayText() + " " + clock.format(time);
    // Under 48 hours old but two calendar days back: 23:00 on the 13th seen at 01:00 on the 15th
    // is 26 hours, and 15 - 13 is not 1.
    return monthDay.format(time);
  }
  if (elapsed < 31536000) return monthDay.format(time);
  return platform::DateFormatter("yyyy-MM-dd HH:mm", zone).format(time);
}

}  // namespace sdk

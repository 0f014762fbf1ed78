#include "platform/foundation/time_zone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace platform {
namespace {

std::string zoneFile(const char* name) {
  std::ifstream in(std::string("/usr/share/zoneinfo/") + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TimeZoneTest, NamedZonesAreLoadedOnceAndShared) {
  auto a = TimeZone::named("Europe/Moscow");
  auto b = TimeZone::named("Europe/Moscow");
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->name(), "Europe/Moscow");
  EXPECT_EQ(a->offsetAt(1700000000), 3 * 3600);
  EXPECT_EQ(a->periodAt(1700000000).abbreviation, "MSK");
  EXPECT_FALSE(a->periodAt(1700000000).daylightSaving);
  EXPECT_TRUE(a->periodAt(1280000000).daylightSaving);  // summer 2010
}

TEST(TimeZoneTest, RefusesUnknownAndPathLikeNames) {
  for (const char* bad : {"", "Nowhere/Land", "../../etc/passwd", "/etc/localtime", "Europe/../Europe/Moscow",
                          "Europe//Moscow", "Europe/Moscow/", ".hidden", "Europe/Mos cow", "zone.tab",
                          "Europe\\Moscow"}) {
    EXPECT_FALSE(TimeZone::named(bad)) << '"' << bad << '"';
  }
}

TEST(TimeZoneTest, UtcAndFixedOffsets) {
  auto utc = TimeZone::utc();
  EXPECT_EQ(utc->name(), "UTC");
  EXPECT_EQ(utc->offsetAt(1e9), 0);
  EXPECT_EQ(TimeZone::named("UTC").get(), utc.get());

  auto plus3 = TimeZone::fixed(3 * 3600);
  ASSERT_TRUE(plus3);
  EXPECT_EQ(plus3->name(), "GMT+0300");
  EXPECT_EQ(plus3->offsetAt(-1e10), 10800);
  auto minus530 = TimeZone::fixed(-(5 * 3600 + 30 * 60));
  ASSERT_TRUE(minus530);
  EXPECT_EQ(minus530->name(), "GMT-0530");
  EXPECT_FALSE(TimeZone::fixed(90000));

  auto named = TimeZone::named("GMT+0300");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->offsetAt(0), 10800);
  EXPECT_EQ(TimeZone::named("GMT-5")->offsetAt(0), -18000);
  EXPECT_EQ(TimeZone::named("GMT")->offsetAt(0), 0);
}

TEST(TimeZoneTest, RuleCarriesZonesPastTheirTable) {
  auto ny = TimeZone::named("America/New_York");
  ASSERT_TRUE(ny);
  // 2300: far past any table; the rule alone decides (second Sunday of March, first of November).
  EXPECT_EQ(ny->offsetAt(10415001600.0), -5 * 3600);  // 2300-01-15
  EXPECT_EQ(ny->offsetAt(10430640000.0), -4 * 3600);  // 2300-07-15
  EXPECT_EQ(ny->periodAt(10430640000.0).abbreviation, "EDT");

  // Southern hemisphere: summer time spans the new year.
  auto sydney = TimeZone::named("Australia/Sydney");
  ASSERT_TRUE(sydney);
  EXPECT_EQ(sydney->offsetAt(10415001600.0), 11 * 3600);  // January: daylight saving
  EXPECT_EQ(sydney->offsetAt(10430640000.0), 10 * 3600);  // July: standard
}

TEST(TimeZoneTest, InstantOfLocalTime) {
  auto ny = TimeZone::named("America/New_York");
  ASSERT_TRUE(ny);
  // 2024-11-03 01:30 happens twice: the earlier instant (EDT).
  EXPECT_EQ(ny->instantOfLocal(1730597400), 1730611800);
  // 2024-03-10 02:30 never happens: read with EST, landing at 03:30 EDT.
  EXPECT_EQ(ny->instantOfLocal(1710037800), 1710055800);
  // An ordinary time, with its fraction kept.
  EXPECT_EQ(ny->instantOfLocal(1704445629.25), 1704463629.25);
}

TEST(TimeZoneTest, MalformedTzifIsRefused) {
  std::string good = zoneFile("America/New_York");
  ASSERT_GT(good.size(), 100u);
  EXPECT_TRUE(TimeZone::fromTzif("copy", good));
  EXPECT_FALSE(TimeZone::fromTzif("empty", ""));
  EXPECT_FALSE(TimeZone::fromTzif("magic", "TZiX" + good.substr(4)));
  // Cut anywhere inside the data blocks: refused, never read past the end.
  for (std::size_t cut = 0; cut + 80 < good.size(); cut += 37) {
    EXPECT_FALSE(TimeZone::fromTzif("cut", good.substr(0, cut))) << cut;
  }
  // A count that does not match the data that follows.
  std::string inflated = good;
  inflated[35] = '\x7F';  // the transition count of the first header
  EXPECT_FALSE(TimeZone::fromTzif("inflated", inflated));
}

}  // namespace
}  // namespace platform

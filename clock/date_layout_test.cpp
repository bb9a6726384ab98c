// The OS time built against runtimes that keep their date in layouts of
// their own, over every day of a year, at three times of day, with the Notes
// clock skewed: whatever the layout, the date ints go back to the runtime
// as it gave them, and the time built is the OS's local time or none at all.
#include <cstring>
#include <ctime>
#include <sstream>

#include "clock/os_time.h"
#include "tests/scripted-runtime/program_test.h"

namespace {

struct Civil {
    int year, month, day, sinceSunday;
};

// How a runtime keeps a date in the four ints, and reads them back (false
// when they name no date of its own).
struct Layout {
    const char* name;
    CalendarDate (*encode)(const Civil&);
    bool (*decode)(const CalendarDate&, Civil*);
};

const Layout kLayouts[] = {
    {"year, month, day, weekday from Sunday as 1",
     [](const Civil& c) { return CalendarDate{c.year, c.month, c.day, c.sinceSunday + 1}; },
     [](const CalendarDate& d, Civil* c) {
         *c = {d.year, d.month, d.day, 0};
         return true;
     }},
    {"day, month, year, weekday from Sunday as 0",
     [](const Civil& c) { return CalendarDate{c.day, c.month, c.year, c.sinceSunday}; },
     [](const CalendarDate& d, Civil* c) {
         *c = {d.day, d.month, d.year, 0};
         return true;
     }},
    {"years from 2000",
     [](const Civil& c) { return CalendarDate{c.year - 2000, c.month, c.day, c.sinceSunday + 1}; },
     [](const CalendarDate& d, Civil* c) {
         *c = {d.year + 2000, d.month, d.day, 0};
         return true;
     }},
    {"day of the month from 0",
     [](const Civil& c) { return CalendarDate{c.year, c.month, c.day - 1, c.sinceSunday + 1}; },
     [](const CalendarDate& d, Civil* c) {
         *c = {d.year, d.month, d.day + 1, 0};
         return true;
     }},
    {"weekday second",
     [](const Civil& c) { return CalendarDate{c.year, c.sinceSunday + 1, c.month, c.day}; },
     [](const CalendarDate& d, Civil* c) {
         *c = {d.year, d.day, d.weekday, 0};
         return true;
     }},
};

std::int64_t Seconds(const Timestamp& t) {
    return static_cast<std::int64_t>((std::uint64_t{t.innards[1]} << 32) | t.innards[0]);
}

Timestamp TimestampAt(std::int64_t seconds) {
    const auto bits = static_cast<std::uint64_t>(seconds);
    return {{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)}};
}

std::tm Utc(std::int64_t seconds) {
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm t{};
    gmtime_r(&moment, &t);
    return t;
}

const Layout* layout = nullptr;  // the runtime's, for the two operations below

void BreakDown(TimeFields* f) {
    const std::tm t = Utc(Seconds(f->timestamp));
    f->date = layout->encode({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday});
    f->hour = t.tm_hour;
    f->minute = t.tm_min;
    f->second = t.tm_sec;
    f->fraction = 0;
}

std::uint16_t Build(TimeFields* f) {
    Civil c{};
    if (!layout->decode(f->date, &c) || c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31) return 1;
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = f->hour;
    t.tm_min = f->minute;
    t.tm_sec = f->second;
    const std::time_t seconds = timegm(&t);
    if (Utc(seconds).tm_mday != c.day) return 1;  // no such day in that month
    f->timestamp = TimestampAt(seconds);
    return 0;
}

constexpr std::int64_t kHour = 3600, kDay = 86400;
// Skews a date the program can read shows, whatever their size. A date it
// cannot read shows only skews under half a day: past that the times of day
// look nearer the other way round, and a whole day does not show at all.
constexpr std::int64_t kSkews[] = {0,         5,          -5,         kHour,           -kHour,
                                   12 * kHour - 60, -(12 * kHour - 60), 12 * kHour, -12 * kHour,
                                   13 * kHour, -13 * kHour, kDay, -kDay, 3 * kDay, -3 * kDay};
constexpr std::int64_t kTimesOfDay[] = {2, 12 * kHour, kDay - 2};

using DateLayouts = ProgramTest;

TEST_F(DateLayouts, TheDateGoesBackAsGivenAndTheTimeIsTheOsTimeOrNone) {
    script().fillFields = BreakDown;
    script().makeTimestamp = Build;
    script().zone = 0;
    script().dst = 0;
    const std::int64_t firstDay = 1798761600;  // 2027-01-01 00:00:00 UTC
    std::ostringstream broken;
    int failures = 0;
    for (const Layout& l : kLayouts) {
        layout = &l;
        const bool readable = &l == &kLayouts[0];
        for (std::int64_t day = firstDay; day < firstDay + 365 * kDay; day += kDay)
            for (std::int64_t timeOfDay : kTimesOfDay)
                for (std::int64_t skew : kSkews) {
                    if (!readable && (skew >= 12 * kHour || skew <= -12 * kHour)) continue;
                    const std::int64_t os = day + timeOfDay;
                    const std::tm t = Utc(os);
                    script().SetOsTime({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, os, 0});
                    script().notesTime = TimestampAt(os + skew);
                    script().timestampToFields.clear();
                    script().fieldsToTimestamp.clear();
                    script().calls.clear();
                    Timestamp built{};
                    const std::uint16_t result = OsTimeAsTimestamp(&built, nullptr);

                    const bool dateKept =
                        script().fieldsToTimestamp.empty() ||
                        std::memcmp(&script().fieldsToTimestamp[0].date, &script().timestampToFields.at(0).date,
                                    sizeof(CalendarDate)) == 0;
                    const bool osTimeOrNone = result != 0 || Seconds(built) == os;
                    if ((!dateKept || !osTimeOrNone) && ++failures <= 5)
                        broken << l.name << ": OS " << os << " skew " << skew << (dateKept ? "" : ": date moved")
                               << (osTimeOrNone ? "" : ": built " + std::to_string(Seconds(built) - os) + " s off")
                               << "\n";
                }
    }
    EXPECT_EQ(failures, 0) << broken.str();
}

// Layouts that read as another real date on some days, since the weekday
// matches: months counted from 0 (February and March 2027 are 28 days, four
// weeks, apart), and day and month swapped (2026-03-12 and 2026-12-03 are
// 266 days, 38 weeks, apart). On those days a correct clock is refused as on
// another date, and a clock off by just that much is taken for one on the OS
// date: the OS time of day is built on its own date.
const Layout kMonthsFromZero = {
    "months from 0", [](const Civil& c) { return CalendarDate{c.year, c.month - 1, c.day, c.sinceSunday + 1}; },
    [](const CalendarDate& d, Civil* c) {
        *c = {d.year, d.month + 1, d.day, 0};
        return true;
    }};
const Layout kDayAndMonthSwapped = {
    "day and month swapped", [](const Civil& c) { return CalendarDate{c.year, c.day, c.month, c.sinceSunday + 1}; },
    [](const CalendarDate& d, Civil* c) {
        *c = {d.year, d.day, d.month, 0};
        return true;
    }};

struct ChanceCase {
    const char* name;
    const Layout* layout;
    std::int64_t os;     // the OS clock, at midday UTC
    std::int64_t notes;  // the Notes clock
    std::uint16_t result;
};

class ChanceDates : public ProgramTest, public ::testing::WithParamInterface<ChanceCase> {};

TEST_P(ChanceDates, ReadAsTheDateTheyLookLike) {
    const ChanceCase& c = GetParam();
    layout = c.layout;
    script().fillFields = BreakDown;
    script().makeTimestamp = Build;
    script().zone = 0;
    script().dst = 0;
    const std::tm t = Utc(c.os);
    script().SetOsTime({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, c.os, 0});
    script().notesTime = TimestampAt(c.notes);
    Timestamp built{};
    EXPECT_EQ(OsTimeAsTimestamp(&built, nullptr), c.result);
    if (c.result == 0) {
        EXPECT_EQ(Seconds(built), c.notes);  // the OS time of day, on the Notes date
    }
}

constexpr std::int64_t kFeb10 = 1802260800, kMar10 = kFeb10 + 28 * kDay;  // 2027, at 12:00 UTC
constexpr std::int64_t kMar12 = 1773316800, kDec3 = kMar12 + 266 * kDay;  // 2026, at 12:00 UTC

INSTANTIATE_TEST_SUITE_P(
    Layouts, ChanceDates,
    ::testing::Values(ChanceCase{"MonthsFromZeroFourWeeksAheadIsSet", &kMonthsFromZero, kFeb10, kMar10, 0},
                      ChanceCase{"MonthsFromZeroRightIsRefused", &kMonthsFromZero, kMar10, kMar10,
                                 kOsTimeOnAnotherDate},
                      ChanceCase{"SwappedMonthsBehindIsSet", &kDayAndMonthSwapped, kDec3, kMar12, 0},
                      ChanceCase{"SwappedRightIsRefused", &kDayAndMonthSwapped, kDec3, kDec3, kOsTimeOnAnotherDate}),
    CaseName());

}  // namespace

// The OS time built against runtimes that keep their date in layouts of
// their own, over every day of four years and skews of up to three days:
// whatever the layout, the program sets the OS time, the runtime's date at
// the OS time of day, or nothing, and never a date that only another layout
// would read as the OS date.
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "clock/os_time.h"
#include "tests/program_test.h"

namespace {

std::int64_t DayNumber(int year, int month, int day) {  // days from 1970-01-01
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return static_cast<std::int64_t>(timegm(&t)) / 86400;
}

struct Civil {
    int year, month, day, sinceSunday;
};

Civil CivilOf(std::int64_t dayNumber) {
    std::time_t seconds = static_cast<std::time_t>(dayNumber * 86400 + 43200);
    std::tm t{};
    gmtime_r(&seconds, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday};
}

// A runtime's way of keeping a date: where year, month and day stand in the
// first three ints, their bases, and the weekday's first day and base.
struct Layout {
    const char* name;
    int yearAt, monthAt, dayAt;
    int yearBase, monthBase;
    int weekStart;  // 0 Sunday, 1 Monday
    int weekdayBase;
};

CalendarDate Encode(const Layout& l, std::int64_t dayNumber) {
    Civil c = CivilOf(dayNumber);
    std::int32_t ints[3];
    ints[l.yearAt] = c.year - l.yearBase;
    ints[l.monthAt] = c.month - 1 + l.monthBase;
    ints[l.dayAt] = c.day;
    return {ints[0], ints[1], ints[2], (c.sinceSunday - l.weekStart + 7) % 7 + l.weekdayBase};
}

using Ints = std::array<std::int32_t, 4>;
Ints AsInts(const CalendarDate& d) {
    return {d.year, d.month, d.day, d.weekday};
}

const Layout kOurs{"ours", 0, 1, 2, 0, 1, 0, 1};

const Layout kLayouts[] = {
    kOurs,
    {"day month year, weekday 0 = Sunday", 2, 1, 0, 0, 1, 0, 0},
    {"month day year", 2, 0, 1, 0, 1, 0, 1},
    {"year day month", 0, 2, 1, 0, 1, 0, 1},
    {"years from 1900", 0, 1, 2, 1900, 1, 0, 1},
    {"years from 2000", 0, 1, 2, 2000, 1, 0, 1},
    {"months from 0", 0, 1, 2, 0, 0, 0, 1},
    {"weekday 0 = Sunday", 0, 1, 2, 0, 1, 0, 0},
    {"weekday 1 = Monday", 0, 1, 2, 0, 1, 1, 1},
    {"weekday 0 = Monday, months from 0", 0, 1, 2, 0, 0, 1, 0},
};

// Every layout of the family the four ints may be read in, and every date
// each of them writes within a year of the swept years: which dates, in
// which layouts, a runtime may mean by four given ints.
struct Meaning {
    int layout;
    std::int64_t dayNumber;
};
using Readings = std::map<Ints, std::vector<Meaning>>;

std::vector<Layout> Family() {
    std::vector<Layout> family;
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& o : orders)
        for (int yearBase : {0, 1900, 2000})
            for (int monthBase : {0, 1})
                for (int weekStart : {0, 1})
                    for (int weekdayBase : {0, 1})
                        family.push_back({"", o[0], o[1], o[2], yearBase, monthBase, weekStart, weekdayBase});
    return family;
}

constexpr int kFirstYear = 2027, kLastYear = 2030;  // 2028 is a leap year

// Dates where the runtime's four ints, read as ours, might mean another date
// to another runtime that would write the OS date in other ints: there the
// program may refuse rather than write.
bool AnotherLayoutDisagrees(const Ints& kept, std::int64_t osDay) {
    static const std::vector<Layout> family = Family();
    static const Readings readings = [] {
        Readings r;
        for (int l = 0; l < static_cast<int>(family.size()); ++l)
            for (std::int64_t d = DayNumber(kFirstYear - 1, 1, 1); d <= DayNumber(kLastYear + 1, 12, 31); ++d)
                r[AsInts(Encode(family[l], d))].push_back({l, d});
        return r;
    }();
    auto found = readings.find(kept);
    if (found == readings.end()) return false;
    for (const Meaning& m : found->second)
        if (std::llabs(m.dayNumber - osDay) <= 366 &&
            AsInts(Encode(family[m.layout], osDay)) != AsInts(Encode(kOurs, osDay)))
            return true;
    return false;
}

enum class Outcome { OsTime, Pairing, Refused, Other };

const char* Describe(Outcome o) {
    switch (o) {
    case Outcome::OsTime: return "the OS time";
    case Outcome::Pairing: return "the runtime's date at the OS time of day";
    case Outcome::Refused: return "refused";
    default: return "ANOTHER TIME";
    }
}

class DateLayouts : public ProgramTest {};

TEST_F(DateLayouts, NothingButTheOsTimeOrThePairingIsEverSet) {
    const std::int64_t day = 86400, hour = 3600;
    const std::int64_t skews[] = {0,          5,          -5,          hour,       -hour,         12 * hour - 1,
                                  -12 * hour + 1, 12 * hour, -12 * hour, 13 * hour,     -13 * hour,
                                  day - 5,    -day + 5,   day,         -day,       day + 5,       -day - 5,
                                  2 * day,    -2 * day,   3 * day,     -3 * day,   3 * day + 5,   -3 * day - 5};
    const std::int64_t osSecondsOfDay[] = {2, 12 * hour, day - 2};

    std::map<std::string, int> faults;  // by layout and outcome: how many, and the first seen
    std::map<std::string, std::string> firstFault;
    std::set<std::int64_t> refusedInOurs;
    const std::int64_t first = DayNumber(kFirstYear, 1, 1), last = DayNumber(kLastYear, 12, 31);
    for (const Layout& layout : kLayouts) {
        for (std::int64_t osDay = first; osDay <= last; ++osDay) {
            const Civil os = CivilOf(osDay);
            for (std::int64_t osSecond : osSecondsOfDay) {
                for (std::int64_t skew : skews) {
                    const std::int64_t osMoment = osDay * day + osSecond, notesMoment = osMoment + skew;
                    const std::int64_t notesDay = notesMoment / day, notesSecond = notesMoment % day;
                    ResetScript();
                    Script& s = script();
                    s.osTime = {os.year, os.month, os.day, static_cast<int>(osSecond / hour),
                                static_cast<int>(osSecond / 60 % 60), static_cast<int>(osSecond % 60)};
                    const CalendarDate kept = Encode(layout, notesDay);
                    s.notesFields.date = kept;
                    s.notesFields.hour = static_cast<std::int32_t>(notesSecond / hour);
                    s.notesFields.minute = static_cast<std::int32_t>(notesSecond / 60 % 60);
                    s.notesFields.second = static_cast<std::int32_t>(notesSecond % 60);
                    Timestamp built{};
                    const std::uint16_t result = OsTimeAsTimestamp(&built);

                    Outcome outcome = Outcome::Other;
                    if (result != 0) {
                        if (s.fieldsToTimestamp.empty()) outcome = Outcome::Refused;
                    } else if (s.fieldsToTimestamp.size() == 1) {
                        const TimeFields& f = s.fieldsToTimestamp[0];
                        const bool osTimeOfDay = f.hour * hour + f.minute * std::int64_t{60} + f.second == osSecond && f.fraction == 0;
                        if (osTimeOfDay && AsInts(f.date) == AsInts(Encode(layout, osDay)))
                            outcome = Outcome::OsTime;
                        else if (osTimeOfDay && AsInts(f.date) == AsInts(kept))
                            outcome = Outcome::Pairing;
                    }

                    const std::int64_t apart = std::llabs(skew);
                    bool fault = outcome == Outcome::Other ||
                                 (apart < 12 * hour && outcome == Outcome::Pairing && notesDay != osDay);
                    if (&layout == &kLayouts[0] && apart < day && outcome != Outcome::OsTime) {
                        if (AnotherLayoutDisagrees(AsInts(kept), osDay))
                            refusedInOurs.insert(notesDay);
                        else
                            fault = true;
                    }
                    if (fault) {
                        std::string key = std::string(layout.name) + ": " + Describe(outcome);
                        if (faults[key]++ == 0) {
                            std::ostringstream row;
                            row << "OS " << os.year << "-" << os.month << "-" << os.day << " second " << osSecond
                                << ", skew " << skew << " s";
                            firstFault[key] = row.str();
                        }
                    }
                }
            }
        }
    }
    for (const auto& [key, count] : faults)
        ADD_FAILURE() << key << " in " << count << " rows, first at " << firstFault[key];

    // Where our layout refuses, another layout would have taken the same
    // ints for another date; say how often, so that a rule that refuses
    // more than it must shows in the log.
    std::printf("our layout refused across midnight or a day's skew on %zu of %lld Notes dates\n",
                refusedInOurs.size(), static_cast<long long>(last - first) + 1);
}

}  // namespace

#include "clock/os_time.h"

#include "platform/platform.h"

namespace {

// Reused by every call; each call refills every field it reads.
TimeFields osTimeFields;

constexpr std::int64_t kSecondsPerDay = 86400;

bool IsLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t DaysInMonth(std::int64_t year, std::int64_t month) {
    constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DayNumber(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDay {
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
};

CivilDay CivilDayOf(std::int64_t dayNumber) {
    dayNumber += 719468;
    const std::int64_t era = (dayNumber >= 0 ? dayNumber : dayNumber - 146096) / 146097;
    const std::int64_t dayOfEra = dayNumber - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, dayOfYear - (153 * shiftedMonth + 2) / 5 + 1};
}

// 0 = Sunday ... 6 = Saturday; 1970-01-01 was a Thursday.
std::int64_t DaysSinceSunday(std::int64_t dayNumber) {
    return ((dayNumber + 4) % 7 + 7) % 7;
}

// One way a runtime may mean the four date ints: year, month and day in
// some order in the first three, each counted from a base of its own, and
// the weekday in the fourth, counted from Sunday or Monday as 0 or 1.
struct DateLayout {
    int yearAt, monthAt, dayAt;
    std::int64_t yearBase;     // the int holds year - yearBase
    std::int64_t monthBase;    // the int that stands for January
    std::int64_t weekStart;    // 0: the week starts on Sunday, 1: on Monday
    std::int64_t weekdayBase;  // the int that stands for the week's first day
};

// The layout the OS date is written in: year, month, day, weekday 1 = Sunday.
constexpr DateLayout kOsLayout{0, 1, 2, 0, 1, 0, 1};

std::int64_t DateInt(const CalendarDate& date, int at) {
    const std::int32_t ints[] = {date.year, date.month, date.day};
    return ints[at];
}

// The day the four ints name in this layout; false when they name none, as
// a real date with its own weekday.
bool ReadDate(const DateLayout& layout, const CalendarDate& date, std::int64_t* dayNumber) {
    const std::int64_t year = DateInt(date, layout.yearAt) + layout.yearBase;
    const std::int64_t month = DateInt(date, layout.monthAt) - layout.monthBase + 1;
    const std::int64_t day = DateInt(date, layout.dayAt);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    *dayNumber = DayNumber(year, month, day);
    return date.weekday == (DaysSinceSunday(*dayNumber) - layout.weekStart + 7) % 7 + layout.weekdayBase;
}

CalendarDate WriteDate(const DateLayout& layout, std::int64_t dayNumber) {
    const CivilDay civil = CivilDayOf(dayNumber);
    std::int64_t ints[3];
    ints[layout.yearAt] = civil.year - layout.yearBase;
    ints[layout.monthAt] = civil.month - 1 + layout.monthBase;
    ints[layout.dayAt] = civil.day;
    const std::int64_t weekday = (DaysSinceSunday(dayNumber) - layout.weekStart + 7) % 7 + layout.weekdayBase;
    return {static_cast<std::int32_t>(ints[0]), static_cast<std::int32_t>(ints[1]),
            static_cast<std::int32_t>(ints[2]), static_cast<std::int32_t>(weekday)};
}

bool SameDate(const CalendarDate& a, const CalendarDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.weekday == b.weekday;
}

// What else a runtime may mean by the four ints: another order of year,
// month and day, years from 1900 or 2000 (as C's and two-digit years are
// kept), months from 0, weekdays from 0 or from Monday. A reading counts
// while it is within a year of the OS date: a clock may be months off, and
// the readings that differ by a base of years are centuries apart.
constexpr int kOrders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
constexpr std::int64_t kYearBases[] = {0, 1900, 2000};
constexpr std::int64_t kPlausibleReading = 366;

// Whether the OS date may be written over the runtime's date. The runtime's
// date must read in the OS layout as the OS date or the day before or after
// it, which is what a clock across midnight from the OS clock shows; and no
// other layout that reads it as a nearby day may write the OS date in other
// ints, or the runtime could take the OS layout's ints for another date.
bool MayWriteOsDate(const CalendarDate& kept, std::int64_t osDay) {
    std::int64_t keptDay = 0;
    if (!ReadDate(kOsLayout, kept, &keptDay) || keptDay < osDay - 1 || keptDay > osDay + 1) return false;
    const CalendarDate written = WriteDate(kOsLayout, osDay);
    for (const auto& order : kOrders)
        for (std::int64_t yearBase : kYearBases)
            for (std::int64_t monthBase = 0; monthBase <= 1; ++monthBase)
                for (std::int64_t weekStart = 0; weekStart <= 1; ++weekStart)
                    for (std::int64_t weekdayBase = 0; weekdayBase <= 1; ++weekdayBase) {
                        const DateLayout layout{order[0],  order[1],  order[2],   yearBase,
                                                monthBase, weekStart, weekdayBase};
                        std::int64_t day = 0;
                        if (ReadDate(layout, kept, &day) && day - osDay <= kPlausibleReading &&
                            osDay - day <= kPlausibleReading && !SameDate(WriteDate(layout, osDay), written))
                            return false;
                    }
    return true;
}

std::int64_t SecondOfDay(std::int64_t hour, std::int64_t minute, std::int64_t second) {
    return hour * 3600 + minute * 60 + second;
}

}  // namespace

std::uint16_t OsTimeAsTimestamp(Timestamp* osTime) {
    // Date and time of day come from one reading, so the pair cannot straddle
    // midnight; it is taken before the runtime is asked anything.
    LocalDateTime now;
    if (!ReadLocalDateTime(&now)) return kOsTimeUnreadable;
    // A leap second, which no runtime is promised to take, is read as the
    // last second of its minute.
    if (now.second > 59) now.second = 59;

    // The runtime's own current time, broken down in its current zone, gives
    // the zone and daylight-saving state the new timestamp is made in.
    CurrentTimestamp(&osTimeFields.timestamp);
    CurrentZone(&osTimeFields.zone, &osTimeFields.dst);
    TimestampToFields(&osTimeFields);

    const std::int64_t osDay = DayNumber(now.year, now.month, now.day);
    if (MayWriteOsDate(osTimeFields.date, osDay)) {
        osTimeFields.date = WriteDate(kOsLayout, osDay);
    } else {
        // The runtime's date has to stay, and pairing it with the OS time of
        // day is sound only while both clocks are on the same date. Times of
        // day more than 12 hours apart say they are not: the result would be
        // nearly a day off, so none is made.
        std::int64_t notes = SecondOfDay(osTimeFields.hour, osTimeFields.minute, osTimeFields.second);
        std::int64_t os = SecondOfDay(now.hour, now.minute, now.second);
        if (notes - os > kSecondsPerDay / 2 || os - notes > kSecondsPerDay / 2) return kOsTimeOnAnotherDate;
    }
    osTimeFields.hour = now.hour;
    osTimeFields.minute = now.minute;
    osTimeFields.second = now.second;
    osTimeFields.fraction = 0;
    std::uint16_t result = FieldsToTimestamp(&osTimeFields);

    *osTime = osTimeFields.timestamp;
    return result;
}

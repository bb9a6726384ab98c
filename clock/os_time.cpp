#include "clock/os_time.h"

#include "platform/platform.h"

namespace {

// Reused by every call; each call refills every field it reads.
TimeFields osTimeFields;

constexpr std::int64_t kSecondsPerDay = 86400;

bool IsLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t DaysInMonth(std::int64_t year, std::int32_t month) {
    constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 1 = Sunday ... 7 = Saturday, for a year from 1 on.
std::int32_t WeekdayOf(std::int64_t year, std::int32_t month, std::int64_t day) {
    constexpr std::int64_t kMonthShift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) --year;
    std::int64_t sinceSunday = (year + year / 4 - year / 100 + year / 400 + kMonthShift[month - 1] + day) % 7;
    return static_cast<std::int32_t>(sinceSunday) + 1;
}

// The order of the four date ints is the runtime's own. They are taken to
// be year, month, day and weekday (1 = Sunday), the order the OS date is
// written in, only when the runtime's reading of its own clock is a real
// date in that order, weekday included: no other order of a date passes.
bool DateInOsOrder(const CalendarDate& date) {
    return date.year >= 1 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= DaysInMonth(date.year, date.month) &&
           date.weekday == WeekdayOf(date.year, date.month, date.day);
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

    if (DateInOsOrder(osTimeFields.date)) {
        osTimeFields.date = {now.year, now.month, now.day, now.weekday};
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

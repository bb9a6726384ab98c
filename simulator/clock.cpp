/*
 * Keeps the simulated runtime's clock and converts between timestamps, broken-down fields and
 * text. A Timestamp holds one signed count of hundredths of a second from 1970-01-01 UTC, negative
 * before it, and conversions pass through CivilTime on the way to fields or text and back. With
 * dst 0 the day arithmetic here applies a zone in minutes; with dst nonzero the host's own zone
 * rules decide and the zone is ignored. The clock offset, fixed zone and date order are shared
 * state: the loaders and SetClockOffset must run before the operations that are to see their
 * values.
 */
#include <cstdio>
#include <cstring>

#include "simulator/host.h"
#include "simulator/simulator.h"

namespace {

std::int64_t clockOffset = 0;  // hundredths of a second ahead of the OS clock
bool fixedZone = false;
// Minutes east of UTC, negative to the west; read only while fixedZone is true.
std::int32_t fixedZoneMinutes = 0;
// The date's four ints as day, month, year and weekday 0 = Sunday, as some
// runtimes keep them, in place of year, month, day and weekday 1 = Sunday.
bool dayFirst = false;

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds toward minus infinity, where C++ division rounds toward zero, so what remains after a
// positive divisor is never negative. One hundredth before 1970 is -1: it gives second -1 and
// fraction 99, not second 0 and fraction -1.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // January and February count as the end of the year before, which puts the leap day last,
    // where it shifts no other month.
    year -= month <= 2;
    std::int64_t era = FloorDivide(year, 400);
    std::int64_t yearOfEra = year - era * 400;
    // Days before the month, with March as month 0: April gives (153 + 2) / 5 = 31, May (306 + 2)
    // / 5 = 61. 29 February 2000 is month 11 of 1999: 337 + 29 - 1 = day 365.
    std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 146097 is the days in 400 years, 719468 those from 0000-03-01 to 1970-01-01.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, CivilTime* civil) {
    days += 719468;
    std::int64_t era = FloorDivide(days, 146097);
    std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the last day of an
    // era, 146096: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    civil->day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    civil->month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // Undoes the March start of the year, so the month has to be set before this line.
    civil->year = static_cast<int>(yearOfEra + era * 400 + (civil->month <= 2));
}

int Weekday(const CivilTime& civil) {  // 1 = Sunday
    std::int64_t sinceSunday = DaysFromCivil(civil.year, civil.month, civil.day) + 4;  // 1970-01-01 was a Thursday
    // The floor keeps days before 1970 in range: 1969-12-27 is day -5, so -1 becomes 6 and the
    // result 7, a Saturday.
    return static_cast<int>(sinceSunday - FloorDivide(sinceSunday, 7) * 7) + 1;
}

bool LeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// The years the simulator's texts and fields can hold.
bool YearInRange(int year) {
    return year >= 1 && year <= 9999;
}

// False when the host cannot convert or the year is outside 1 to 9999. The outputs may have been
// written by then, so callers use them only on true.
bool CivilFromInstant(std::int64_t hundredths, std::int32_t zone, std::int32_t dst, CivilTime* civil,
                      int* fraction) {
    std::int64_t seconds = FloorDivide(hundredths, 100);
    *fraction = static_cast<int>(hundredths - seconds * 100);
    if (dst != 0) {
        if (!HostLocalFromUtc(seconds, civil)) return false;
    } else {
        std::int64_t local = seconds + std::int64_t{zone} * 60;
        std::int64_t days = FloorDivide(local, kSecondsPerDay);
        std::int64_t secondOfDay = local - days * kSecondsPerDay;
        // Far outside the years 1 to 9999, but inside what an int year holds.
        if (days < -800000 || days > 3000000) return false;
        CivilFromDays(days, civil);
        civil->hour = static_cast<int>(secondOfDay / 3600);
        civil->minute = static_cast<int>(secondOfDay / 60 % 60);
        civil->second = static_cast<int>(secondOfDay % 60);
    }
    return YearInRange(civil->year);
}

// The inverse of CivilFromInstant. It checks no ranges itself; FieldsToTimestamp runs
// FieldsInRange first.
bool InstantFromCivil(const CivilTime& civil, int fraction, std::int32_t zone, std::int32_t dst,
                      std::int64_t* hundredths) {
    std::int64_t seconds = 0;
    if (dst != 0) {
        if (!HostUtcFromLocal(civil, &seconds)) return false;
    } else {
        std::int64_t secondOfDay = std::int64_t{civil.hour} * 3600 + std::int64_t{civil.minute} * 60 + civil.second;
        // 05:00 on 21 December at zone 330 is 18000 - 19800 = -1800 seconds into that day, which
        // is 23:30 on the 20th in UTC.
        seconds = DaysFromCivil(civil.year, civil.month, civil.day) * kSecondsPerDay + secondOfDay -
                  std::int64_t{zone} * 60;
    }
    *hundredths = seconds * 100 + fraction;
    return true;
}

void RuntimeZone(std::int32_t* zone, std::int32_t* dst) {
    // A fixed zone reports dst 0, which keeps conversions that use this answer away from the
    // host's rules.
    if (fixedZone) {
        *zone = fixedZoneMinutes;
        *dst = 0;
        return;
    }
    bool observesDst = false;
    HostLocalZone(zone, &observesDst);
    *dst = observesDst ? 1 : 0;
}

// The date's four ints in the order this runtime keeps them.
CalendarDate DateInFields(int year, int month, int day, int weekday) {
    // With dayFirst, Sunday 2026-12-20 is kept as {20, 12, 2026, 0}.
    return dayFirst ? CalendarDate{day, month, year, weekday - 1} : CalendarDate{year, month, day, weekday};
}

CalendarDate DateOfFields(const CalendarDate& kept) {
    return dayFirst ? CalendarDate{kept.day, kept.month, kept.year, kept.weekday + 1} : kept;
}

bool FieldsInRange(const TimeFields& fields) {
    const CalendarDate date = DateOfFields(fields.date);
    // The month is tested before DaysInMonth, which uses it as an array index. The weekday need
    // only be 1 to 7 and is not compared with the date.
    return YearInRange(date.year) && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= DaysInMonth(date.year, date.month) && date.weekday >= 1 && date.weekday <= 7 &&
           fields.hour >= 0 && fields.hour <= 23 && fields.minute >= 0 && fields.minute <= 59 &&
           fields.second >= 0 && fields.second <= 59 && fields.fraction >= 0 && fields.fraction <= 99 &&
           fields.zone >= -14 * 60 && fields.zone <= 14 * 60 && (fields.dst == 0 || fields.dst == 1);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// innards[0] is the low half and innards[1] the high half; TimestampOf splits them the same way.
std::int64_t TimestampValue(const Timestamp& timestamp) {
    std::uint64_t bits = (std::uint64_t{timestamp.innards[1]} << 32) | timestamp.innards[0];
    return static_cast<std::int64_t>(bits);
}

Timestamp TimestampOf(std::int64_t hundredths) {
    auto bits = static_cast<std::uint64_t>(hundredths);
    return Timestamp{{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)}};
}

void SetClockOffset(std::int64_t hundredths) {
    clockOffset = hundredths;
}

std::int64_t SimulatedNow() {
    return HostNowHundredths() + clockOffset;
}

Status LoadZoneSetting(const char* setting) {
    // Cleared first, so an absent or malformed setting leaves the host's zone in force.
    fixedZone = false;
    if (setting == nullptr) return 0;
    // The length is tested first, so the indexes after it stay within the string.
    bool wellFormed = std::strlen(setting) == 6 && (setting[0] == '+' || setting[0] == '-') &&
                      IsDigit(setting[1]) && IsDigit(setting[2]) && setting[3] == ':' && IsDigit(setting[4]) &&
                      IsDigit(setting[5]);
    int hours = wellFormed ? (setting[1] - '0') * 10 + (setting[2] - '0') : 0;
    int minutes = wellFormed ? (setting[4] - '0') * 10 + (setting[5] - '0') : 0;
    if (!wellFormed || minutes > 59 || hours * 60 + minutes > 14 * 60) {
        SetStatusText(code::kZoneSettingMalformed,
                      "NNOTES_SIM_ZONE is malformed: \"%.40s\" is not +HH:MM or -HH:MM within 14 hours of UTC",
                      setting);
        return code::kZoneSettingMalformed;
    }
    fixedZone = true;
    // The sign covers hours and minutes together: "-05:30" gives -(5 * 60 + 30) = -330.
    fixedZoneMinutes = (setting[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    return 0;
}

Status LoadDateOrderSetting(const char* setting) {
    dayFirst = false;
    if (setting == nullptr || std::strcmp(setting, "YMD") == 0) return 0;
    if (std::strcmp(setting, "DMY") == 0) {
        dayFirst = true;
        return 0;
    }
    SetStatusText(code::kDateOrderSettingMalformed, "NNOTES_SIM_DATE_ORDER is malformed: \"%.40s\" is not YMD or DMY",
                  setting);
    return code::kDateOrderSettingMalformed;
}

extern "C" void CurrentTimestamp(Timestamp* now) {
    *now = TimestampOf(SimulatedNow());
}

extern "C" void CurrentZone(std::int32_t* zone, std::int32_t* dst) {
    RuntimeZone(zone, dst);
}

extern "C" Status TimestampToFields(TimeFields* fields) {
    std::uint16_t injected;
    if (InjectedFault(Operation::TimestampToFields, &injected)) return injected;
    CivilTime civil;
    int fraction;
    // Converting into locals leaves *fields as it was on failure.
    if (!CivilFromInstant(TimestampValue(fields->timestamp), fields->zone, fields->dst, &civil, &fraction))
        return code::kTimestampOutOfRange;
    fields->date = DateInFields(civil.year, civil.month, civil.day, Weekday(civil));
    fields->hour = civil.hour;
    fields->minute = civil.minute;
    fields->second = civil.second;
    fields->fraction = fraction;
    return 0;
}

extern "C" std::uint16_t FieldsToTimestamp(TimeFields* fields) {
    std::uint16_t injected;
    if (InjectedFault(Operation::FieldsToTimestamp, &injected)) return injected;
    if (!FieldsInRange(*fields)) return code::kFieldsOutOfRange;
    const CalendarDate date = DateOfFields(fields->date);
    CivilTime civil{date.year, date.month, date.day, fields->hour, fields->minute, fields->second};
    std::int64_t hundredths;
    // The timestamp is assigned only after the conversion succeeds, so a refusal keeps the old
    // one.
    if (!InstantFromCivil(civil, fields->fraction, fields->zone, fields->dst, &hundredths))
        return code::kFieldsOutOfRange;
    fields->timestamp = TimestampOf(hundredths);
    return 0;
}

// "YYYY-MM-DD HH:MM:SS" in the runtime's zone, without a terminator.
extern "C" Status TimestampToText(const void*, const void*, const Timestamp* timestamp, char* buffer,
                                  std::uint16_t capacity, std::uint16_t* length) {
    std::uint16_t injected;
    if (InjectedFault(Operation::TimestampToText, &injected)) return injected;
    std::int32_t zone, dst;
    RuntimeZone(&zone, &dst);
    CivilTime civil;
    int fraction;
    if (!CivilFromInstant(TimestampValue(*timestamp), zone, dst, &civil, &fraction))
        return code::kTimestampOutOfRange;

    char text[32];
    const int written = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", civil.year, civil.month,
                                      civil.day, civil.hour, civil.minute, civil.second);
    // The text takes 19 characters, so a capacity of 19 is enough without a terminator; 18 is
    // refused with buffer and length untouched.
    if (written < 0 || capacity < written) return code::kBufferTooSmall;
    std::memcpy(buffer, text, static_cast<std::size_t>(written));  // unterminated, as the interface says
    *length = static_cast<std::uint16_t>(written);
    return 0;
}

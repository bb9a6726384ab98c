#include "clock/os_time.h"

#include <climits>

#include "clock/console.h"
#include "platform/platform.h"

namespace {

// Reused by every call, which sets each field it reads before the runtime
// fills it: the fields TimestampToFields is to fill are marked unfilled.
TimeFields osTimeFields;

// Put into the fields TimestampToFields is to fill: no runtime writes it
// there, so a field that still holds it was not filled.
constexpr std::int32_t kUnfilled = INT32_MIN;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kHalfADay = kSecondsPerDay / 2;
// How near midnight two clocks on different dates may be for the set to
// wait for them to pass it.
constexpr std::int64_t kLongestWaitForMidnight = 60;

void MarkUnfilled(TimeFields* f) {
    f->date = {kUnfilled, kUnfilled, kUnfilled, kUnfilled};
    f->hour = f->minute = f->second = f->fraction = kUnfilled;
}

bool Unfilled(const TimeFields& f) {
    return f.date.year == kUnfilled || f.date.month == kUnfilled || f.date.day == kUnfilled ||
           f.date.weekday == kUnfilled || f.hour == kUnfilled || f.minute == kUnfilled ||
           f.second == kUnfilled || f.fraction == kUnfilled;
}

bool IsLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The day of the week of a Gregorian date, 1 = Sunday, by Sakamoto's rule.
std::int64_t WeekdayOf(std::int64_t year, std::int64_t month, std::int64_t day) {
    constexpr std::int64_t kMonthShift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    const std::int64_t y = month < 3 ? year - 1 : year;
    return (y + y / 4 - y / 100 + y / 400 + kMonthShift[month - 1] + day) % 7 + 1;
}

// Whether the four ints, read as year, month, day and weekday (1 = Sunday),
// name a real date of the Gregorian calendar with its own weekday. A runtime
// that keeps its date otherwise may read so on some days by chance; its
// date is then taken for that one, and it is never written anyway.
bool IsRealDate(const CalendarDate& date) {
    constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int64_t year = date.year, month = date.month, day = date.day;
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    if (day > (month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1])) return false;
    return date.weekday == WeekdayOf(year, month, day);
}

// A runtime that keeps its year in two digits, or counts it from 2000, would
// read as a real date two thousand years back (the weekdays repeat every 400
// years): its date, when it is the OS date in every other part, is that one.
bool IsOsDateInTwoDigits(const CalendarDate& date, const LocalDateTime& os) {
    return date.year >= 0 && date.year < 100 && date.year == os.year % 100 && date.month == os.month &&
           date.day == os.day && date.weekday == WeekdayOf(os.year, os.month, os.day);
}

enum class Dates { One, Different, TooFarApart };

// Whether the Notes clock, as broken down, is on the OS clock's date. A
// date that reads as a real one is the Notes date as far as the program can
// tell. Otherwise the layout is the runtime's own, and only the times of day
// tell: along the day within the bound, one date; round the clock within it,
// either side of a midnight; neither, no telling which date it is on.
Dates CompareDates(const TimeFields& notes, const LocalDateTime& os) {
    if (IsOsDateInTwoDigits(notes.date, os)) return Dates::One;
    if (IsRealDate(notes.date))
        return notes.date.year == os.year && notes.date.month == os.month && notes.date.day == os.day
                   ? Dates::One
                   : Dates::Different;
    const std::int64_t along = SecondOfDay(notes.hour, notes.minute, notes.second) -
                               SecondOfDay(os.hour, os.minute, os.second);
    if (along < kLongestUnreadableSkew && -along < kLongestUnreadableSkew) return Dates::One;
    const std::int64_t round = along > 0 ? along - kSecondsPerDay : along + kSecondsPerDay;
    if (round < kLongestUnreadableSkew && -round < kLongestUnreadableSkew) return Dates::Different;
    return Dates::TooFarApart;
}

// For clocks on different dates: the seconds until the clock later in its
// day has passed midnight, when that is at most a minute and the other is in
// the first half of its day (past that midnight already); otherwise 0.
std::int32_t SecondsToOneDate(const TimeFields& notes, const LocalDateTime& os) {
    const std::int64_t notesSecond = SecondOfDay(notes.hour, notes.minute, notes.second);
    const std::int64_t osSecond = SecondOfDay(os.hour, os.minute, os.second);
    const std::int64_t later = notesSecond > osSecond ? notesSecond : osSecond;
    const std::int64_t earlier = notesSecond > osSecond ? osSecond : notesSecond;
    const std::int64_t toMidnight = kSecondsPerDay - later;
    if (earlier < 0 || earlier >= kHalfADay || later >= kSecondsPerDay || toMidnight > kLongestWaitForMidnight)
        return 0;
    return static_cast<std::int32_t>(toMidnight);
}

enum class Showings { Once, Twice, Unknown };

// How often the OS clock shows this time of day today: twice in the hour (or
// half hour) its zone goes back, and Unknown when the zone's offsets cannot
// be read. The zone's offsets a day either side stand for those before and
// after any change today; the time is shown twice when the moment that many
// seconds away, by the other offset, shows it too. The OS never shows the
// times a zone skips, so they need no rule.
Showings HowOftenShownToday(const LocalDateTime& now) {
    std::int64_t offset = 0;
    if (!UtcOffsetAt(now.utcSeconds, &offset)) return Showings::Unknown;
    Showings showings = Showings::Once;
    constexpr std::int64_t kSides[] = {-kSecondsPerDay, kSecondsPerDay};
    for (std::int64_t side : kSides) {
        std::int64_t other = 0, there = 0;
        if (!UtcOffsetAt(now.utcSeconds + side, &other)) return Showings::Unknown;
        if (other == offset) continue;
        const std::int64_t twin = now.utcSeconds + offset - other;
        if (!UtcOffsetAt(twin, &there)) return Showings::Unknown;
        if (there == other) showings = Showings::Twice;
    }
    return showings;
}

// What the timestamp built breaks down into again: the date and time of day
// it was built from, or another time (a runtime that built one would be set
// to it, and read back as wrong only after the damage), or nothing at all.
OsTimeResult CheckTheTimeBuilt(const TimeFields& built) {
    TimeFields again = built;
    if (!BreakDown(&again)) return kOsTimeNotBrokenDown;
    return SameDate(again.date, built.date) && again.hour == built.hour && again.minute == built.minute &&
                   again.second == built.second
               ? kOsTimeBuilt
               : kOsTimeBuiltWrong;
}

}  // namespace

std::int64_t SecondOfDay(std::int64_t hour, std::int64_t minute, std::int64_t second) {
    return hour * 3600 + minute * 60 + second;
}

bool SameDate(const CalendarDate& a, const CalendarDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.weekday == b.weekday;
}

bool BreakDown(TimeFields* fields) {
    MarkUnfilled(fields);
    TimestampToFields(fields);
    return !Unfilled(*fields);
}

bool BreakDownNotesClock(TimeFields* fields) {
    CurrentTimestamp(&fields->timestamp);
    CurrentZone(&fields->zone, &fields->dst);
    return BreakDown(fields);
}

OsTimeResult OsTimeAsTimestamp(Timestamp* osTime, OsTimeBuild* build) {
    // Date and time of day come from one reading, so the pair cannot straddle
    // midnight; it is taken before the runtime is asked anything.
    LocalDateTime now;
    if (!ReadLocalDateTime(&now)) return kOsTimeUnreadable;
    const std::int64_t readAt = MonotonicNanoseconds();
    const Showings showings = HowOftenShownToday(now);
    if (showings == Showings::Unknown) return kOsTimeUnreadable;
    if (build != nullptr) *build = {now, readAt, {}, 0, 0, 0};
    // The runtime is handed wall-clock fields alone, and its dst says nothing
    // of which of the two moments they would mean.
    if (showings == Showings::Twice) return kOsTimeShownTwice;
    // A leap second, which no runtime is promised to take, is read as the
    // last second of its minute.
    if (now.second > 59) now.second = 59;

    // The runtime's own current time, broken down in its current zone, gives
    // the date, zone and daylight-saving state the new timestamp is made in.
    if (!BreakDownNotesClock(&osTimeFields)) return kOsTimeNotBrokenDown;

    switch (CompareDates(osTimeFields, now)) {
    case Dates::One:
        break;
    case Dates::Different:
        if (build != nullptr) build->secondsToOneDate = SecondsToOneDate(osTimeFields, now);
        return kOsTimeOnAnotherDate;
    case Dates::TooFarApart:
        return kOsTimeTooFarApart;
    }
    osTimeFields.hour = now.hour;
    osTimeFields.minute = now.minute;
    osTimeFields.second = now.second;
    osTimeFields.fraction = 0;
    if (FieldsToTimestamp(&osTimeFields) != 0) return kOsTimeNotConverted;
    const OsTimeResult checked = CheckTheTimeBuilt(osTimeFields);
    if (checked != kOsTimeBuilt) return checked;

    if (build != nullptr) {
        build->notesDate = osTimeFields.date;
        build->notesZone = osTimeFields.zone;
        build->notesDst = osTimeFields.dst;
    }
    *osTime = osTimeFields.timestamp;
    return kOsTimeBuilt;
}

void ReportOsTimeFailure(OsTimeResult result) {
    switch (result) {
    case kOsTimeNotBrokenDown:
        Print("Error getting OS time. (Error: the Notes runtime did not break its time down)\n");
        break;
    case kOsTimeOnAnotherDate:
        Print("Error getting OS time. (Error: the Notes clock and the OS clock are on different dates)\n");
        break;
    case kOsTimeBuiltWrong:
        Print("Error getting OS time. (Error: the Notes runtime built another time than the one it was given)\n");
        break;
    case kOsTimeTooFarApart:
        Print("Error getting OS time. (Error: the Notes clock and the OS clock are too far apart to tell which date "
              "the Notes clock is on)\n");
        break;
    case kOsTimeShownTwice:
        Print("Error getting OS time. (Error: the OS clock shows this time of day twice today, as its zone goes "
              "back)\n");
        break;
    default:
        Print("Error getting OS time.\n");
        break;
    }
}

#ifndef CLOCKMATCH_CLOCK_OS_TIME_H
#define CLOCKMATCH_CLOCK_OS_TIME_H

#include "platform/platform.h"
#include "runtime/notes_runtime.h"

// What OsTimeAsTimestamp returns: 0, or the program's own reason for
// building no OS time. These are not the runtime's statuses: its own result
// for a refused conversion is not passed on, since no text is shown for it
// and any value it has could be taken for one of these.
enum OsTimeResult : std::uint16_t {
    kOsTimeBuilt = 0,
    kOsTimeUnreadable = 1,     // the OS clock cannot be read
    kOsTimeNotConverted = 2,   // FieldsToTimestamp refused the fields
    kOsTimeNotBrokenDown = 3,  // TimestampToFields left fields unfilled
    kOsTimeOnAnotherDate = 4,  // the clocks are on different dates
    kOsTimeShownTwice = 5,     // the OS clock shows this time twice today
    kOsTimeTooFarApart = 6,    // a date the program cannot read, clocks hours apart
    kOsTimeBuiltWrong = 7,     // the timestamp built breaks down to another time
};

// How far apart along the day two clocks may be, when the program cannot
// read the Notes date, and still be taken for clocks on one date: past it,
// the times of day no longer tell which date the Notes clock is on.
constexpr std::int64_t kLongestUnreadableSkew = std::int64_t{3} * 3600;

// What a build of the OS time was made of, for the set to judge it by.
struct OsTimeBuild {
    LocalDateTime os;            // the OS reading it was built from
    std::int64_t readAt;         // the monotonic clock just after that reading
    CalendarDate notesDate;      // the Notes date ints it was built with
    std::int32_t notesZone;      // and the runtime's zone and daylight-saving state
    std::int32_t notesDst;
    // For clocks on different dates that will both have passed the midnight
    // between them within a minute, in how many seconds they will; else 0.
    std::int32_t secondsToOneDate;
};

// The OS's local time of day on the Notes runtime's date, as a Notes
// timestamp in the runtime's zone (no zone conversion is made): only the
// time of day the runtime broke its time into is replaced. 0 on success; the
// timestamp is meaningful only then. Clocks on different dates are never
// paired. *build, if given, says what the time was made of.
OsTimeResult OsTimeAsTimestamp(Timestamp* osTime, OsTimeBuild* build);

// Prints the line that says no OS time was built, and why where the program
// itself refused to build one.
void ReportOsTimeFailure(OsTimeResult result);

// The Notes clock now, broken down in the runtime's current zone: the
// runtime's time, then its zone, then the break-down. False when the
// runtime left a field of the date or time of day unfilled.
bool BreakDownNotesClock(TimeFields* fields);

// Breaks fields->timestamp down in fields->zone and fields->dst; false when
// the runtime left a field of the date or time of day unfilled.
bool BreakDown(TimeFields* fields);

bool SameDate(const CalendarDate& a, const CalendarDate& b);
std::int64_t SecondOfDay(std::int64_t hour, std::int64_t minute, std::int64_t second);

#endif

#ifndef CLOCKMATCH_CLOCK_OS_TIME_H
#define CLOCKMATCH_CLOCK_OS_TIME_H

#include "platform/platform.h"
#include "runtime/notes_runtime.h"

// What OsTimeAsTimestamp returns when it builds no OS time. The runtime's
// own result for a refused conversion is not passed on: no text is shown
// for it, and any value it has could be taken for one of these.
constexpr std::uint16_t kOsTimeUnreadable = 1;     // the OS clock cannot be read
constexpr std::uint16_t kOsTimeNotConverted = 2;   // FieldsToTimestamp refused the fields
constexpr std::uint16_t kOsTimeNotBrokenDown = 3;  // TimestampToFields left fields unfilled
constexpr std::uint16_t kOsTimeOnAnotherDate = 4;  // the clocks are on different dates
constexpr std::uint16_t kOsTimeShownTwice = 5;     // the OS clock shows this time twice today
constexpr std::uint16_t kOsTimeTooFarApart = 6;    // a date the program cannot read, clocks hours apart
constexpr std::uint16_t kOsTimeBuiltWrong = 7;     // the timestamp built breaks down to another time

// How far apart along the day two clocks may be, when the program cannot
// read the Notes date, and still be taken for clocks on one date: past it,
// the times of day no longer tell which date the Notes clock is on.
constexpr std::int64_t kLongestUnreadableSkew = std::int64_t{3} * 3600;

// What a build of the OS time was made of, for the set to judge it by.
struct OsTimeBuild {
    LocalDateTime os;            // the OS reading it was built from
    std::int64_t readAt;         // the monotonic clock just after that reading
    CalendarDate notesDate;      // the Notes date ints it was built with
    // For clocks on different dates that will both have passed the midnight
    // between them within a minute, in how many seconds they will; else 0.
    std::int32_t secondsToOneDate;
};

// The OS's local time of day on the Notes runtime's date, as a Notes
// timestamp in the runtime's zone (no zone conversion is made): only the
// time of day the runtime broke its time into is replaced. 0 on success; the
// timestamp is meaningful only then. Clocks on different dates are never
// paired. *build, if given, says what the time was made of.
std::uint16_t OsTimeAsTimestamp(Timestamp* osTime, OsTimeBuild* build);

// Prints the line that says no OS time was built, and why where the program
// itself refused to build one.
void ReportOsTimeFailure(std::uint16_t result);

// What ReadNotesClockBack finds, beside kOsTimeUnreadable.
constexpr std::uint16_t kReadBackAsSet = 0;
constexpr std::uint16_t kReadBackNotBrokenDown = 8;  // TimestampToFields left fields unfilled
constexpr std::uint16_t kReadBackElsewhere = 9;      // another date, or a time of day over a second off

// Reads the Notes clock again, between two readings of the OS clock, and
// says whether it is on `date` (the date ints a set was built with) at the
// OS time of day to within a second. *read is the Notes time read.
std::uint16_t ReadNotesClockBack(const CalendarDate& date, Timestamp* read);

#endif

#ifndef CLOCKMATCH_CLOCK_OS_TIME_H
#define CLOCKMATCH_CLOCK_OS_TIME_H

#include "runtime/notes_runtime.h"

// What OsTimeAsTimestamp returns when it builds no OS time. The runtime's
// own result for a refused conversion is not passed on: no text is shown
// for it, and any value it has could be taken for one of these.
constexpr std::uint16_t kOsTimeUnreadable = 1;     // the OS clock cannot be read
constexpr std::uint16_t kOsTimeNotConverted = 2;   // FieldsToTimestamp refused the fields
constexpr std::uint16_t kOsTimeNotBrokenDown = 3;  // TimestampToFields left fields unfilled
constexpr std::uint16_t kOsTimeOnAnotherDate = 4;  // the clocks are on different dates
constexpr std::uint16_t kOsTimeShownTwice = 5;     // the OS clock shows this time twice today

// The OS's local time of day on the Notes runtime's date, as a Notes
// timestamp in the runtime's zone (no zone conversion is made): only the
// time of day the runtime broke its time into is replaced. 0 on success; the
// timestamp is meaningful only then.
//
// Clocks on different dates are never paired. When they are, and both are
// to pass the midnight between them within a minute, *secondsToOneDate (if
// given) says in how many seconds they will be on one date; otherwise 0.
std::uint16_t OsTimeAsTimestamp(Timestamp* osTime, std::int32_t* secondsToOneDate);

// Prints the line that says no OS time was built, and why where the program
// itself refused to build one.
void ReportOsTimeFailure(std::uint16_t result);

#endif

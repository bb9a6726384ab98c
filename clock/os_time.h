#ifndef CLOCKMATCH_CLOCK_OS_TIME_H
#define CLOCKMATCH_CLOCK_OS_TIME_H

#include "runtime/notes_runtime.h"

// Result when the OS's local time cannot be read at all.
constexpr std::uint16_t kOsTimeUnreadable = 1;
// Result when the runtime keeps its date in an order of its own and its
// clock is on another date than the OS clock.
constexpr std::uint16_t kOsTimeOnAnotherDate = 2;

// The OS's local time as a Notes timestamp, taken as a time in the Notes
// runtime's zone (no zone conversion is made). The OS date is used where the
// runtime shows that it keeps its date in the OS's order; elsewhere the
// runtime's date, with the OS time of day. 0 on success; the timestamp is
// meaningful only then.
std::uint16_t OsTimeAsTimestamp(Timestamp* osTime);

#endif

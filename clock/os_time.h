#ifndef CLOCKMATCH_CLOCK_OS_TIME_H
#define CLOCKMATCH_CLOCK_OS_TIME_H

#include "runtime/notes_runtime.h"

// Result when the OS's local time cannot be read at all.
constexpr std::uint16_t kOsTimeUnreadable = 1;

// The OS's local date and time of day as a Notes timestamp, taken as a time in
// the Notes runtime's zone (no zone conversion is made). 0 on success; the
// timestamp is meaningful only then.
std::uint16_t OsTimeAsTimestamp(Timestamp* osTime);

#endif

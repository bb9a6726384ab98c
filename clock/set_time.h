#ifndef CLOCKMATCH_CLOCK_SET_TIME_H
#define CLOCKMATCH_CLOCK_SET_TIME_H

#include <cstdint>

#include "runtime/notes_runtime.h"

// Shown in the success line when the runtime cannot write the new time as text.
constexpr const char kTimeTextUnavailable[] = "the OS time (the runtime could not write it as text)";

// How old the OS time may be when it is handed to the runtime, counted from
// the OS clock's own second (see SetNotesTime).
constexpr std::int64_t kLongestAgeMilliseconds = 50;

// Sets the Notes clock to the OS time through the runtime's
// OSSetCurrentDateTime, looked up by name now, since not every runtime has it:
// the OS time read on the edge of its second and handed over within
// kLongestAgeMilliseconds of it, and success said only once the Notes clock
// reads back as set.
void SetNotesTime();

// What the Notes clock reads after a set the runtime says it made.
enum class ReadBack {
    AsSet,              // on the set's date, at the OS time of day within a second
    Elsewhere,          // another date, or a time of day over a second off
    NotBrokenDown,      // TimestampToFields left fields unfilled
    OsClockUnreadable,  // the OS clock could not be read either side of it
};

// Reads the Notes clock again, between two readings of the OS clock, and
// says whether it is on `date` (the date ints a set was built with) at the
// OS time of day. *read is the Notes time read.
ReadBack ReadNotesClockBack(const CalendarDate& date, Timestamp* read);

#endif

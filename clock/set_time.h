#ifndef CLOCKMATCH_CLOCK_SET_TIME_H
#define CLOCKMATCH_CLOCK_SET_TIME_H

#include <cstdint>

#include "runtime/notes_runtime.h"

// Shown in the success line when the runtime cannot write the new time as text.
constexpr const char kTimeTextUnavailable[] = "the OS time (the runtime could not write it as text)";

// How old the OS time may be when it is handed to the runtime, counted from
// the OS clock's own second with the lag of a reading (see SetNotesTime). An
// honest runtime set so is behind by at most this much, and the check after
// the set (clock/offset_check.h) widens that by the lag of its last reading
// and the time from one read to the next. Where the clock is read by a
// 15.625 ms tick (Windows 7), a reading shows its second's start up to a
// tick late and lags by up to another: two ticks and 0.75 ms for the build
// are 32 ms, and with the check's tick and reads 2.375 ms apart, 50 ms.
// Where it is read precisely, reads may be 18 ms apart.
constexpr std::int64_t kLongestAgeMilliseconds = 32;

// Sets the Notes clock to the OS time through the runtime's
// OSSetCurrentDateTime, looked up by name now, since not every runtime has it:
// the OS time read on the edge of its second and handed over within
// kLongestAgeMilliseconds of it, and success said only once the Notes clock
// is shown, by when its second changes, to be within 50 ms of the OS clock;
// with `measure`, then what that check proved of the offset.
void SetNotesTime(bool measure);

#endif

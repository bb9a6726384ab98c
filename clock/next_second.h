#ifndef CLOCKMATCH_CLOCK_NEXT_SECOND_H
#define CLOCKMATCH_CLOCK_NEXT_SECOND_H

#include <cstdint>

// Waits until the OS clock begins its next second, so that a whole-second
// reading taken right after is the OS time to within a few milliseconds.
// Never much more than a second, whatever the clock does meanwhile; returns
// at once when the clock cannot be read.
void WaitForNextSecond();

// Waits until the OS clock reads `moment` (nanoseconds since 1970-01-01
// UTC), or steps back past where it was: never much longer than the time
// to it. Returns at once when the clock cannot be read, or is there already.
void WaitForOsClockToRead(std::int64_t moment);

// Waits at least this long, by the clock that never steps.
void WaitAtLeast(std::int64_t nanoseconds);

#endif

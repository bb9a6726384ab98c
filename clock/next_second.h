#ifndef CLOCKMATCH_CLOCK_NEXT_SECOND_H
#define CLOCKMATCH_CLOCK_NEXT_SECOND_H

#include <cstdint>

// Waits until the OS clock begins its next second, so that a whole-second
// reading taken right after is the OS time to within a few milliseconds.
// Never much more than a second, whatever the clock does meanwhile; returns
// at once when the clock cannot be read.
void WaitForNextSecond();

// Waits at least this long, by the clock that never steps.
void WaitAtLeast(std::int64_t nanoseconds);

#endif

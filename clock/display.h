#ifndef CLOCKMATCH_CLOCK_DISPLAY_H
#define CLOCKMATCH_CLOCK_DISPLAY_H

// Prints the Notes time and the OS time, one line each, as the runtime
// writes times, so the two can be compared by eye; with `measure`, then how
// far apart the clocks are (clock/offset_line.h).
void DisplayTimes(bool measure);

#endif

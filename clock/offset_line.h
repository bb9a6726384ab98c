// The lines /m prints: how far the Notes clock is from the OS clock, or why
// that could not be measured.
#ifndef CLOCKMATCH_CLOCK_OFFSET_LINE_H
#define CLOCKMATCH_CLOCK_OFFSET_LINE_H

#include <cstdint>

#include "clock/offset_check.h"

// A bound as printed, in tenths of a millisecond: its middle, rounded to the
// nearest, and a half-width rounded up so that the interval printed holds
// the bound.
struct OffsetFigures {
    std::int64_t middle;
    std::int64_t halfWidth;
};
OffsetFigures FiguresOf(const OffsetBound& bound);

// "Notes clock offset: +2.3412 s (+-0.0006 s)", positive when the Notes
// clock is ahead.
void PrintOffset(const OffsetBound& bound);

// A bound's end as "+38.8 ms", in tenths of a millisecond, rounded away from
// the bound's inside (`up` for its high end), so that the two ends printed
// hold the bound.
struct MillisecondsText {
    char text[32];
};
MillisecondsText MillisecondsOf(std::int64_t nanoseconds, bool up);

// What the reads found: "Notes clock offset: ..." where they bound the
// offset, else "Notes clock offset not measured: REASON".
void PrintOffsetFound(const OffsetCheck& found);

// The not-measured line for why no OS time was built to compare with.
void PrintOffsetNotMeasured(OsTimeResult why);

// Measures the offset, the clocks on the date `build` found them on, and
// prints what was found.
void MeasureAndPrintOffset(const OsTimeBuild& build);

#endif

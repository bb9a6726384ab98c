// How far the Notes clock is from the OS clock, shown by when its second
// changes. A runtime need not keep fractions, nor say in what unit it keeps
// them, but a clock that runs shows when its second begins. So the Notes
// clock is read around an edge of its second, each read between two
// readings of the OS clock: the last read that still shows the second
// before the edge and the first that shows the new one bound its offset.
//
// What a reading is taken to show: the runtime's clock as it was at some
// moment from one granularity before the read to the read, and, where it
// differs from the reading before it, after that one was read (a reading
// that ticks shows a new tick only once it has come). The granularity is
// what the reads themselves show: where the readings change within a
// second, the longest any one reading was seen to hold, from the read
// before it to the read after it, and never less than the OS tick; where
// they change only with their second, the OS tick alone (0 where the OS
// clock is read precisely). A reading of the OS clock may lag it by its own
// tick. A runtime outside this (readings that jitter, a tick hidden behind
// whole seconds) moves the bound by as much as it strays from it.
#ifndef CLOCKMATCH_CLOCK_OFFSET_CHECK_H
#define CLOCKMATCH_CLOCK_OFFSET_CHECK_H

#include <cstdint>

#include "clock/os_time.h"
#include "platform/platform.h"
#include "runtime/notes_runtime.h"

// How near the OS clock the Notes clock must be shown to be, either way.
constexpr std::int64_t kCheckedWithinMilliseconds = 50;

// Where the Notes clock may be, as nanoseconds ahead of the OS clock: from
// `low`, and short of `high`.
struct OffsetBound {
    std::int64_t low;
    std::int64_t high;
};

// The bound nothing has narrowed yet.
constexpr OffsetBound kAnyOffset = {INT64_MIN / 4, INT64_MAX / 4};

// Narrows the bound by one read of the Notes clock that showed the second
// `shown` seconds after the edge's (-1 for the second before it): the OS
// clock read `before` and `after` nanoseconds after the edge either side of
// it, a reading of the OS clock may lag the clock by up to `lag`, and a
// reading of the Notes clock may lag its clock by up to `granularity`. A
// lagging reading hides how far ahead a clock is, never how far behind.
OffsetBound Narrowed(OffsetBound bound, std::int64_t shown, std::int64_t before, std::int64_t after,
                     std::int64_t lag, std::int64_t granularity);

// One read of the Notes clock, with the OS clock read either side of it
// (nanoseconds since 1970-01-01 UTC) and the clock that never steps too,
// and the second of the day it showed.
struct NotesRead {
    std::int64_t before;
    std::int64_t after;
    std::int64_t steadyBefore;
    std::int64_t steadyAfter;
    Timestamp timestamp;
    std::int64_t secondOfDay;
};

// How long a reading of the Notes clock may lag its clock, by the model
// above, as the reads `made` show it: `osTick` where no reading changed
// without its second changing; else the longest hold, at least `osTick`. A
// hold runs from the read before its first to the read after its last (to
// the first or last read where the reads begin or end with it), by the
// clock that never steps, which Windows reads precisely where its OS clock
// moves by the tick.
struct Granularity {
    std::int64_t nanoseconds;
    // How much of it a reading was seen to hold, from the end of its first
    // read to the start of its last (all of the OS tick): the rest is the
    // reads' spacing.
    std::int64_t seen;
};
Granularity ReadingGranularity(const NotesRead* made, int count, std::int64_t osTick);

enum class Offset {
    Bounded,            // the reads bound it, before that is judged against 50 ms
    Within,             // shown to be within kCheckedWithinMilliseconds either way
    Behind,             // behind the OS clock by more than `moreThanMs`
    Ahead,              // ahead of it by more than `moreThanMs`
    Unresolved,         // bounded across 50 ms, mostly by how long the readings hold
    ReadsTooFarApart,   // bounded across 50 ms, mostly by the reads' spacing
    Contradictory,      // the reads contradict each other: no offset fits them all
    NoEdge,             // the Notes clock's second did not change while it was read
    NoWholeHold,        // a reading changed within its second, but was never seen to again
    OnAnotherDate,      // a read was on another date than the set's
    NotBrokenDown,      // TimestampToFields left fields of a read unfilled
    ZoneChanged,        // the OS zone's offset or the runtime's zone or dst changed since the set
    PastMidnight,       // no edge with room before it is left on the set's date
    OsClockUnreadable,  // the OS clock could not be read
};

// The second, of the OS clock read `now`, whose edge the reads go around:
// the next, when `reach` of reads fit before it.
std::int64_t EdgeToCheckAt(const ClockReading& now, std::int64_t reach);

struct OffsetCheck {
    Offset found;
    std::int64_t moreThanMs;   // for Behind and Ahead
    Timestamp read;            // the read that set the bound's low end, or the one on another date
    Timestamp highRead;        // and the one that set its high end, which shows a clock behind
    OffsetBound bound;         // what the reads proved, wherever they bound it
    // How much of the bound's width the reads' spacing makes: all but how
    // long the reading that set its high end held (the granularity, or as
    // long as it was seen to), which is the readings' own.
    std::int64_t bySpacing;
};

// Whether the check found a bound, whatever it showed against 50 ms.
bool IsBounded(Offset found);

// What the reads `made`, counted from the OS second `edgeSecond` (seconds
// since 1970), whose time of day is `edgeSecondOfDay` on the Notes date,
// show, each reading by its first and last reads: Bounded with the bound,
// or Contradictory.
OffsetCheck JudgeTheReads(const NotesRead* made, int count, std::int64_t edgeSecond,
                          std::int64_t edgeSecondOfDay, std::int64_t lag, std::int64_t osTick);

// What a bound shows of the offset against 50 ms: Within, Behind or Ahead
// (*moreThanMs set), Contradictory when it is empty, and across 50 ms
// Unresolved or ReadsTooFarApart, by which made more of its width: how long
// the readings hold, or the reads' spacing, `bySpacing` of it.
Offset OffsetShown(const OffsetBound& bound, std::int64_t bySpacing, std::int64_t* moreThanMs);

// Checks the Notes clock against the OS clock after a set of the time
// `build` made, at the next edge of the OS clock's second that leaves room
// before it and lies on the set's date and side of any change of the zone's
// offset. Reads only; writes nothing into the runtime.
OffsetCheck CheckTheOffset(const OsTimeBuild& build);

// Measures how far the Notes clock is from the OS clock, the clocks on the
// date `build` found them on: reads it until its second changes, wherever
// that falls in the OS clock's second, with as many reads before that edge
// as the check makes, and brackets it as the check does. Bounded, with the
// bound, when measured; else why not. Reads only.
OffsetCheck MeasureTheOffset(const OsTimeBuild& build);

#endif

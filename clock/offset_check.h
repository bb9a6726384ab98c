// The check after a set: how far the Notes clock is from the OS clock, shown
// by when its second changes. A runtime need not keep fractions, nor say in
// what unit it keeps them, but a clock that runs shows when its second
// begins. So the Notes clock is read around an edge of the OS clock's
// second, each read between two readings of the OS clock: the last read
// that still shows the second before the edge and the first that shows the
// new one bound its offset from the OS clock.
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

// One read of the Notes clock, with the OS clock read either side of it, in
// nanoseconds from the moment the reads go around.
struct NotesRead {
    std::int64_t before;
    std::int64_t after;
    Timestamp timestamp;
};

// How long a reading of the Notes clock may keep showing a time its clock
// has left: `osTick`, where the runtime may read a tick-updated clock, or,
// where its readings change within a second (more than once among the
// reads), the longest one reading, read twice or more, may have held still
// (from the read before it to the read after), if longer.
std::int64_t ReadingGranularity(const NotesRead* made, int count, std::int64_t osTick);

enum class Offset {
    Within,             // shown to be within kCheckedWithinMilliseconds either way
    Behind,             // behind the OS clock by more than `moreThanMs`
    Ahead,              // ahead of it by more than `moreThanMs`
    NotShown,           // the reads were too far apart, or too late, to show either
    Contradictory,      // the reads contradict each other: no offset fits them all
    NoEdge,             // the Notes clock's second did not change while it was read
    OnAnotherDate,      // a read was on another date than the set's
    NotBrokenDown,      // TimestampToFields left fields of a read unfilled
    ZoneChanged,        // the OS zone's offset or the runtime's zone or dst changed since the set
    PastMidnight,       // no edge with room before it is left on the set's date
    OsClockUnreadable,  // the OS clock could not be read
};

// The second, of the OS clock read `now`, whose edge the reads go around:
// the next, when `reach` of reads fit before it.
std::int64_t EdgeToCheckAt(const ClockReading& now, std::int64_t reach);

// What a bound shows of the offset; *moreThanMs is set for Behind and Ahead.
Offset OffsetShown(const OffsetBound& bound, std::int64_t* moreThanMs);

struct OffsetCheck {
    Offset found;
    std::int64_t moreThanMs;  // for Behind and Ahead
    Timestamp read;           // the read that shows it, for Behind, Ahead and OnAnotherDate
    OffsetBound bound;        // what the reads proved, for Within, Behind and Ahead
};

// Checks the Notes clock against the OS clock after a set of the time
// `build` made, at the next edge of the OS clock's second that leaves room
// before it and lies on the set's date and side of any change of the zone's
// offset. Reads only; writes nothing into the runtime.
OffsetCheck CheckTheOffset(const OsTimeBuild& build);

// Measures how far the Notes clock is from the OS clock, the clocks on the
// date `build` found them on: reads it until its second changes, wherever
// that falls in the OS clock's second (for up to a second and a little),
// and brackets that edge as the check does. Within, with the bound, when
// measured; else why not. Reads only.
OffsetCheck MeasureTheOffset(const OsTimeBuild& build);

#endif

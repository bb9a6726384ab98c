#include "clock/offset_check.h"

#include "clock/next_second.h"
#include "platform/platform.h"

namespace {

constexpr std::int64_t kWithin = kCheckedWithinMilliseconds * kNanosecondsPerMillisecond;
constexpr std::int64_t kSecondsPerDay = 86400;

// The reads run from this far beyond the bound and the readings' lags
// before the edge to as far after it, so that a clock outside the bound
// either way is read showing so.
constexpr std::int64_t kMargin = 5 * kNanosecondsPerMillisecond;
// How far apart the reads are at least.
constexpr std::int64_t kReadSpacing = kNanosecondsPerMillisecond;
// How long the reads go on for the Notes clock's readings to change: a
// second, and room for sleeps that end late.
constexpr std::int64_t kChangeSearch = 1100 * kNanosecondsPerMillisecond;
// More reads than the longest reading holds at that spacing: a measure's
// edge that came too soon, the next one, and a change search after it.
constexpr int kMostReads = 3000;

NotesRead reads[kMostReads];

bool SameTimestamp(const Timestamp& a, const Timestamp& b) {
    return a.innards[0] == b.innards[0] && a.innards[1] == b.innards[1];
}

// How long the reading of the reads from `first` to `last` was seen to
// hold: from the end of the first to the start of the last; a reading read
// once was not.
std::int64_t SeenToHold(const NotesRead* made, int first, int last) {
    return made[last].before > made[first].after ? made[last].before - made[first].after : 0;
}

// The last read of the run of reads from `first` that showed one reading.
int LastOfTheRun(const NotesRead* made, int count, int first) {
    int last = first;
    while (last + 1 < count && SameTimestamp(made[last + 1].timestamp, made[first].timestamp)) ++last;
    return last;
}

// How far the reads go either side of an edge: past the 50 ms and the
// readings' lags, so that a clock outside the bound either way is read
// showing so, and readings that jitter by up to that much are read going back.
std::int64_t ReachOfTheReads(std::int64_t lag) {
    return kWithin + lag + SystemTimeTickNanoseconds() + kMargin;
}

// The OS time of day, in seconds, that the edge begins on the set's date.
// Bounded when the edge can be judged at; PastMidnight when it would be on
// another date, and ZoneChanged when the zone's offset changes at the edge
// or since the set was built.
Offset PlaceTheEdge(const OsTimeBuild& build, std::int64_t edgeSecond, std::int64_t* secondOfDay) {
    const LocalDateTime& os = build.os;
    *secondOfDay = SecondOfDay(os.hour, os.minute, os.second > 59 ? 59 : os.second) + (edgeSecond - os.utcSeconds);
    if (*secondOfDay >= kSecondsPerDay) return Offset::PastMidnight;
    std::int64_t atTheSet = 0, beforeTheEdge = 0, atTheEdge = 0;
    if (!UtcOffsetAt(os.utcSeconds, &atTheSet) || !UtcOffsetAt(edgeSecond - 1, &beforeTheEdge) ||
        !UtcOffsetAt(edgeSecond, &atTheEdge))
        return Offset::OsClockUnreadable;
    return atTheSet == beforeTheEdge && beforeTheEdge == atTheEdge ? Offset::Bounded : Offset::ZoneChanged;
}

// What the reads have seen the readings do so far.
struct Changes {
    int count;                 // how often a reading differed from the one before
    bool withinASecond;        // whether one did so showing the same second
    int heldSince;             // the first read of the reading shown now
    std::int64_t longestHold;  // of those that ended, as ReadingGranularity times them
};

// Whether the readings changed within a second but the reads have not yet
// seen one hold from a change to the next, which the granularity is judged
// by. Readings that change only with their second, or never while read (a
// clock that stands still shows how far behind it is), are judged as they are.
bool AWholeHoldAwaited(const Changes& changes) {
    return changes.withinASecond && changes.count < 2;
}

// Reads the Notes clock as reads[count], a read spacing after the one before,
// between two readings of the OS clock, and breaks it down in the zone the
// set or the display was made in where it changed: Bounded, or why the read
// cannot be used.
Offset ReadOnceMore(const OsTimeBuild& build, int count, Changes* changes) {
    NotesRead& read = reads[count];
    // By the clock that never steps, which moves on between the OS clock's
    // ticks where that one moves by the tick.
    if (count > 0) WaitAtLeast(reads[count - 1].steadyAfter + kReadSpacing - MonotonicNanoseconds());
    ClockReading before, after;
    read.steadyBefore = MonotonicNanoseconds();
    if (!ReadOsClock(&before)) return Offset::OsClockUnreadable;
    CurrentTimestamp(&read.timestamp);
    if (!ReadOsClock(&after)) return Offset::OsClockUnreadable;
    read.steadyAfter = MonotonicNanoseconds();
    read.before = NanosecondsOf(before);
    read.after = NanosecondsOf(after);
    if (count > 0 && SameTimestamp(read.timestamp, reads[count - 1].timestamp)) {
        read.secondOfDay = reads[count - 1].secondOfDay;
        return Offset::Bounded;
    }
    TimeFields fields{};
    fields.timestamp = read.timestamp;
    fields.zone = build.notesZone;
    fields.dst = build.notesDst;
    if (!BreakDown(&fields)) return Offset::NotBrokenDown;
    if (!SameDate(fields.date, build.notesDate)) return Offset::OnAnotherDate;
    read.secondOfDay = SecondOfDay(fields.hour, fields.minute, fields.second);
    if (count > 0) {
        ++changes->count;
        changes->withinASecond = changes->withinASecond || read.secondOfDay == reads[count - 1].secondOfDay;
        const int from = changes->heldSince > 0 ? changes->heldSince - 1 : 0;
        const std::int64_t held = read.steadyAfter - reads[from].steadyBefore;
        if (held > changes->longestHold) changes->longestHold = held;
        changes->heldSince = count;
    }
    return Offset::Bounded;
}

OffsetCheck Unjudged(Offset why, const Timestamp& read = {}) {
    return {why, 0, read, {}, kAnyOffset, 0};
}

// The reads judged, once the runtime is seen still in the zone they were
// broken down in.
OffsetCheck Judged(const OsTimeBuild& build, int count, std::int64_t edgeSecond, std::int64_t lag) {
    std::int32_t zone = 0, dst = 0;
    CurrentZone(&zone, &dst);
    if (zone != build.notesZone || dst != build.notesDst) return Unjudged(Offset::ZoneChanged);
    std::int64_t edgeSecondOfDay = 0;
    const Offset placed = PlaceTheEdge(build, edgeSecond, &edgeSecondOfDay);
    if (placed != Offset::Bounded) return Unjudged(placed);
    return JudgeTheReads(reads, count, edgeSecond, edgeSecondOfDay, lag, SystemTimeTickNanoseconds());
}

}  // namespace

Granularity ReadingGranularity(const NotesRead* made, int count, std::int64_t osTick) {
    bool changedWithinASecond = false;
    Granularity longest = {0, 0};
    for (int first = 0; first < count;) {
        const int last = LastOfTheRun(made, count, first);
        if (first > 0 && made[first].secondOfDay == made[first - 1].secondOfDay) changedWithinASecond = true;
        // The reading was not yet shown at the read before its first, and no
        // longer at the read after its last.
        const std::int64_t from = made[first > 0 ? first - 1 : first].steadyBefore;
        const std::int64_t to = made[last + 1 < count ? last + 1 : last].steadyAfter;
        if (to - from > longest.nanoseconds) longest = {to - from, SeenToHold(made, first, last)};
        first = last + 1;
    }
    return changedWithinASecond && longest.nanoseconds > osTick ? longest : Granularity{osTick, osTick};
}

// A read that showed the second `shown` from the edge was made after the OS
// clock read `before` and before it read `after` plus its lag: the Notes
// clock reached that second by then, and not the next one before, nor up to
// `granularity` before, as far as a reading that lags can hide.
OffsetBound Narrowed(OffsetBound bound, std::int64_t shown, std::int64_t before, std::int64_t after,
                     std::int64_t lag, std::int64_t granularity) {
    const std::int64_t low = shown * kNanosecondsPerSecond - after - lag;
    const std::int64_t high = (shown + 1) * kNanosecondsPerSecond - before + granularity;
    return {low > bound.low ? low : bound.low, high < bound.high ? high : bound.high};
}

OffsetCheck JudgeTheReads(const NotesRead* made, int count, std::int64_t edgeSecond, std::int64_t edgeSecondOfDay,
                          std::int64_t lag, std::int64_t osTick) {
    const Granularity granularity = ReadingGranularity(made, count, osTick);
    const std::int64_t origin = edgeSecond * kNanosecondsPerSecond;
    OffsetBound bound = kAnyOffset;
    int lowRun = 0, highRead = 0;
    // How long the reading that set the high end held, of the bound's width.
    std::int64_t held = 0;
    for (int first = 0; first < count;) {
        const int last = LastOfTheRun(made, count, first);
        // The clock showed this reading from some moment no earlier than a
        // granularity before its last read, nor than the read before its
        // first, which showed another; and had reached it by its first.
        std::int64_t since = made[last].before - granularity.nanoseconds;
        std::int64_t holds = granularity.seen;
        if (first > 0 && made[first - 1].before > since) {
            since = made[first - 1].before;
            holds = SeenToHold(made, first, last);
        }
        const OffsetBound narrowed = Narrowed(bound, made[first].secondOfDay - edgeSecondOfDay, since - origin,
                                              made[first].after - origin, lag, 0);
        if (narrowed.low != bound.low) lowRun = first;
        if (narrowed.high != bound.high) {
            highRead = last;
            held = holds;
        }
        bound = narrowed;
        first = last + 1;
    }
    // The rest of the width is the reads' spacing.
    const std::int64_t width = bound.high - bound.low;
    const std::int64_t bySpacing = held < width ? width - held : 0;
    const Offset found = bound.low < bound.high ? Offset::Bounded : Offset::Contradictory;
    return {found, 0, made[lowRun].timestamp, made[highRead].timestamp, bound, bySpacing};
}

// The next edge, or the one after when the next leaves no room for the
// reads before it.
std::int64_t EdgeToCheckAt(const ClockReading& now, std::int64_t reach) {
    return now.seconds + (kNanosecondsPerSecond - now.nanoseconds < reach ? 2 : 1);
}

bool IsBounded(Offset found) {
    return found == Offset::Bounded || found == Offset::Within || found == Offset::Behind ||
           found == Offset::Ahead || found == Offset::Unresolved || found == Offset::ReadsTooFarApart;
}

Offset OffsetShown(const OffsetBound& bound, std::int64_t bySpacing, std::int64_t* moreThanMs) {
    if (bound.low >= bound.high) return Offset::Contradictory;
    if (bound.high <= -kWithin) {
        *moreThanMs = -bound.high / kNanosecondsPerMillisecond;
        return Offset::Behind;
    }
    if (bound.low > kWithin) {
        *moreThanMs = (bound.low - 1) / kNanosecondsPerMillisecond;
        return Offset::Ahead;
    }
    if (bound.low >= -kWithin && bound.high <= kWithin) return Offset::Within;
    return bySpacing > bound.high - bound.low - bySpacing ? Offset::ReadsTooFarApart : Offset::Unresolved;
}

OffsetCheck CheckTheOffset(const OsTimeBuild& build) {
    const std::int64_t lag = OsClockTickNanoseconds();
    const std::int64_t reach = ReachOfTheReads(lag);
    ClockReading now;
    if (!ReadOsClock(&now)) return Unjudged(Offset::OsClockUnreadable);
    const std::int64_t edgeSecond = EdgeToCheckAt(now, reach);
    std::int64_t edgeSecondOfDay = 0;
    const Offset placed = PlaceTheEdge(build, edgeSecond, &edgeSecondOfDay);
    if (placed != Offset::Bounded) return Unjudged(placed);

    const std::int64_t edge = edgeSecond * kNanosecondsPerSecond;
    WaitForOsClockToRead(edge - reach);
    Changes changes{};
    int count = 0;
    while (count < kMostReads) {
        const Offset read = ReadOnceMore(build, count, &changes);
        if (read != Offset::Bounded) return Unjudged(read, reads[count].timestamp);
        const std::int64_t at = reads[count++].after;
        // After the edge, as far as a clock behind by more than the 50 ms
        // may show its old second for, its readings lagging by their
        // longest hold so far: so that it is read showing so.
        const std::int64_t held = changes.withinASecond ? changes.longestHold : 0;
        const std::int64_t until = edge + reach + (held > SystemTimeTickNanoseconds() ? held - SystemTimeTickNanoseconds() : 0);
        if ((at >= until && !AWholeHoldAwaited(changes)) || at >= edge + reach + kChangeSearch) break;
    }
    if (AWholeHoldAwaited(changes)) return Unjudged(Offset::NoWholeHold);
    OffsetCheck check = Judged(build, count, edgeSecond, lag);
    if (check.found == Offset::Bounded) check.found = OffsetShown(check.bound, check.bySpacing, &check.moreThanMs);
    return check;
}

OffsetCheck MeasureTheOffset(const OsTimeBuild& build) {
    const std::int64_t lag = OsClockTickNanoseconds();
    const std::int64_t reach = ReachOfTheReads(lag);
    Changes changes{};
    // The OS reading after the first read that showed a new second, with
    // `reach` of reads before it; and where the search for it counts from.
    std::int64_t edge = -1, searchFrom = 0;
    int count = 0;
    while (count < kMostReads) {
        const Offset made = ReadOnceMore(build, count, &changes);
        if (made != Offset::Bounded) return Unjudged(made, reads[count].timestamp);
        const NotesRead& read = reads[count++];
        if (count == 1) searchFrom = read.before;
        if (edge < 0 && count > 1 && read.secondOfDay != reads[count - 2].secondOfDay) {
            // One that came too soon leaves the next to be found.
            if (read.before - reads[0].before >= reach) edge = read.after; else searchFrom = read.after;
        }
        if (edge < 0 && read.after - searchFrom >= kChangeSearch) return Unjudged(Offset::NoEdge);
        // A change of second, with one within a second where the readings
        // change so, makes a whole hold seen: none is awaited.
        if (edge >= 0 && read.after >= edge + reach) break;
    }
    if (edge < 0) return Unjudged(Offset::NoEdge);
    return Judged(build, count, edge / kNanosecondsPerSecond, lag);
}

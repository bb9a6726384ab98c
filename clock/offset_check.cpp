#include "clock/offset_check.h"

#include "clock/next_second.h"
#include "platform/platform.h"

namespace {

constexpr std::int64_t kWithin = kCheckedWithinMilliseconds * kNanosecondsPerMillisecond;
constexpr std::int64_t kSecondsPerDay = 86400;

// The reads run from this far beyond the bound and a reading's lag before
// the edge to as far after it, so that a clock outside the bound either way
// is read showing so.
constexpr std::int64_t kMargin = 5 * kNanosecondsPerMillisecond;
// The sleep between reads (see kLongestAgeMilliseconds for what it may add).
constexpr std::int64_t kReadSpacing = kNanosecondsPerMillisecond;
// More reads than the span holds at that spacing, for sleeps that end early.
constexpr int kMostReads = 256;

// One read of the Notes clock, with the OS clock read either side of it, in
// nanoseconds after the edge.
struct NotesRead {
    std::int64_t before;
    std::int64_t after;
    Timestamp timestamp;
};

NotesRead reads[kMostReads];

// The OS time of day, in seconds, that the edge begins on the set's date.
// Within when the edge can be checked at; PastMidnight when it would be on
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
    return atTheSet == beforeTheEdge && beforeTheEdge == atTheEdge ? Offset::Within : Offset::ZoneChanged;
}

// Reads the Notes clock with short sleeps between, from `reach` before the
// edge until the OS clock reads `reach` after it; the number of reads, or -1
// when the OS clock could not be read.
int ReadAround(std::int64_t edge, std::int64_t reach) {
    WaitForOsClockToRead(edge - reach);
    for (int count = 0; count < kMostReads;) {
        ClockReading before, after;
        NotesRead& read = reads[count++];
        if (!ReadOsClock(&before)) return -1;
        CurrentTimestamp(&read.timestamp);
        if (!ReadOsClock(&after)) return -1;
        read.before = NanosecondsOf(before) - edge;
        read.after = NanosecondsOf(after) - edge;
        if (read.after >= reach) return count;
        SleepAtMost(kReadSpacing);
    }
    return kMostReads;
}

// What the reads show. Only the reads either side of the Notes clock's
// edge narrow the bound much, and a clock that runs shows its edge once: so
// the first and the last read are broken down, and then the read halfway
// between the last known to show the second before the edge and the first
// known to show a later one, until they are next to each other.
class Judgement {
public:
    Judgement(const OsTimeBuild& build, std::int64_t edgeSecondOfDay, std::int64_t lag)
        : build_(build), edgeSecondOfDay_(edgeSecondOfDay), lag_(lag) {}

    OffsetCheck Of(int count) {
        int before = -1, after = count;  // the reads known to show the second before the edge, and after
        if (!Examine(0, &before, &after)) return found_;
        if (count > 1 && before == 0 && !Examine(count - 1, &before, &after)) return found_;
        while (before >= 0 && after < count && after - before > 1)
            if (!Examine(before + (after - before) / 2, &before, &after)) return found_;
        std::int64_t moreThanMs = 0;
        const Offset shown = OffsetShown(bound_, &moreThanMs);
        return {shown, moreThanMs, reads[shown == Offset::Behind ? highRead_ : lowRead_].timestamp};
    }

private:
    // Breaks read i down and narrows the bound by it; false, with found_
    // set, when it shows no second of the set's date.
    bool Examine(int i, int* before, int* after) {
        TimeFields fields{};
        fields.timestamp = reads[i].timestamp;
        fields.zone = build_.notesZone;
        fields.dst = build_.notesDst;
        if (!BreakDown(&fields)) {
            found_ = {Offset::NotBrokenDown, 0, {}};
            return false;
        }
        if (!SameDate(fields.date, build_.notesDate)) {
            found_ = {Offset::OnAnotherDate, 0, reads[i].timestamp};
            return false;
        }
        const std::int64_t shown = SecondOfDay(fields.hour, fields.minute, fields.second) - edgeSecondOfDay_;
        const OffsetBound narrowed = Narrowed(bound_, shown, reads[i].before, reads[i].after, lag_);
        if (narrowed.low != bound_.low) lowRead_ = i;
        if (narrowed.high != bound_.high) highRead_ = i;
        bound_ = narrowed;
        *(shown < 0 ? before : after) = i;
        return true;
    }

    const OsTimeBuild& build_;
    const std::int64_t edgeSecondOfDay_;
    const std::int64_t lag_;
    OffsetBound bound_ = kAnyOffset;
    int lowRead_ = 0;   // the read that set bound_.low
    int highRead_ = 0;  // and bound_.high
    OffsetCheck found_{};
};

}  // namespace

// A read that showed the second `shown` from the edge was made after the OS
// clock read `before` and before it read `after` plus its lag: the Notes
// clock reached that second by then, and not the next one before.
OffsetBound Narrowed(OffsetBound bound, std::int64_t shown, std::int64_t before, std::int64_t after,
                     std::int64_t lag) {
    const std::int64_t low = shown * kNanosecondsPerSecond - after - lag;
    const std::int64_t high = (shown + 1) * kNanosecondsPerSecond - before;
    return {low > bound.low ? low : bound.low, high < bound.high ? high : bound.high};
}

// The next edge, or the one after when the next leaves no room for the
// reads before it.
std::int64_t EdgeToCheckAt(const ClockReading& now, std::int64_t reach) {
    return now.seconds + (kNanosecondsPerSecond - now.nanoseconds < reach ? 2 : 1);
}

Offset OffsetShown(const OffsetBound& bound, std::int64_t* moreThanMs) {
    if (bound.high <= -kWithin) {
        *moreThanMs = -bound.high / kNanosecondsPerMillisecond;
        return Offset::Behind;
    }
    if (bound.low > kWithin) {
        *moreThanMs = (bound.low - 1) / kNanosecondsPerMillisecond;
        return Offset::Ahead;
    }
    // An empty bound would say the OS clock stepped back among the reads.
    return bound.low >= -kWithin && bound.high <= kWithin && bound.low < bound.high ? Offset::Within
                                                                                    : Offset::NotShown;
}

OffsetCheck CheckTheOffset(const OsTimeBuild& build) {
    const std::int64_t lag = OsClockTickNanoseconds();
    const std::int64_t reach = kWithin + lag + kMargin;
    ClockReading now;
    if (!ReadOsClock(&now)) return {Offset::OsClockUnreadable, 0, {}};
    const std::int64_t edgeSecond = EdgeToCheckAt(now, reach);
    std::int64_t edgeSecondOfDay = 0;
    const Offset placed = PlaceTheEdge(build, edgeSecond, &edgeSecondOfDay);
    if (placed != Offset::Within) return {placed, 0, {}};
    const int count = ReadAround(edgeSecond * kNanosecondsPerSecond, reach);
    if (count < 0) return {Offset::OsClockUnreadable, 0, {}};
    // The reads are broken down in the zone the set was made in, once the
    // runtime is seen to be in it still.
    std::int32_t zone = 0, dst = 0;
    CurrentZone(&zone, &dst);
    if (zone != build.notesZone || dst != build.notesDst) return {Offset::ZoneChanged, 0, {}};
    return Judgement(build, edgeSecondOfDay, lag).Of(count);
}

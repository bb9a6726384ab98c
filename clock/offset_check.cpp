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
// The sleep between reads (see kLongestAgeMilliseconds for what it may add).
constexpr std::int64_t kReadSpacing = kNanosecondsPerMillisecond;
// How long a measurement reads for the Notes clock's second to change: a
// second, and room for sleeps that end late.
constexpr std::int64_t kEdgeSearch = 1100 * kNanosecondsPerMillisecond;
// More reads than the longest span holds at that spacing, for sleeps that
// end early.
constexpr int kMostReads = 1400;

NotesRead reads[kMostReads];

bool SameTimestamp(const Timestamp& a, const Timestamp& b) {
    return a.innards[0] == b.innards[0] && a.innards[1] == b.innards[1];
}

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

// One read of the Notes clock between two of the OS clock, counted from
// `from`; false when the OS clock could not be read.
bool ReadBetween(NotesRead* read, std::int64_t from) {
    ClockReading before, after;
    if (!ReadOsClock(&before)) return false;
    CurrentTimestamp(&read->timestamp);
    if (!ReadOsClock(&after)) return false;
    read->before = NanosecondsOf(before) - from;
    read->after = NanosecondsOf(after) - from;
    return true;
}

// A timestamp broken down in the zone the set, or the display, was made in;
// false when the runtime left a field unfilled.
bool BrokenDownAsBuilt(const OsTimeBuild& build, const Timestamp& timestamp, TimeFields* fields) {
    *fields = {};
    fields->timestamp = timestamp;
    fields->zone = build.notesZone;
    fields->dst = build.notesDst;
    return BreakDown(fields);
}

// Reads the Notes clock with short sleeps between, from `reach` before the
// edge until the OS clock reads `reach` after it; the number of reads, or -1
// when the OS clock could not be read.
int ReadAround(std::int64_t edge, std::int64_t reach) {
    WaitForOsClockToRead(edge - reach);
    for (int count = 0; count < kMostReads;) {
        NotesRead& read = reads[count++];
        if (!ReadBetween(&read, edge)) return -1;
        if (read.after >= reach) return count;
        SleepAtMost(kReadSpacing);
    }
    return kMostReads;
}

// What the reads show: each narrows the bound, so that readings that
// contradict each other (a clock that jitters or steps, or an OS clock that
// stepped among the reads) leave it empty. The Notes readings' granularity
// is judged from the reads themselves.
class Judgement {
public:
    Judgement(const OsTimeBuild& build, std::int64_t edgeSecondOfDay, std::int64_t lag)
        : build_(build), edgeSecondOfDay_(edgeSecondOfDay), lag_(lag) {}

    // Within, with the bound and the read that set its low end; or what
    // stopped it: the runtime seen in another zone than the build's, or a
    // read not broken down or on another date.
    OffsetCheck Of(int count) {
        std::int32_t zone = 0, dst = 0;
        CurrentZone(&zone, &dst);
        if (zone != build_.notesZone || dst != build_.notesDst) return {Offset::ZoneChanged, 0, {}, kAnyOffset};
        granularity_ = ReadingGranularity(reads, count, SystemTimeTickNanoseconds());
        for (int i = 0; i < count; ++i)
            if (!Examine(i)) return found_;
        return {Offset::Within, 0, reads[lowRead_].timestamp, bound_};
    }

    // The read that set the bound's high end, which shows a clock behind.
    const Timestamp& HighRead() const { return reads[highRead_].timestamp; }

private:
    // Breaks read i down and narrows the bound by it; false, with found_
    // set, when it shows no second of the set's date.
    bool Examine(int i) {
        TimeFields fields{};
        if (!BrokenDownAsBuilt(build_, reads[i].timestamp, &fields)) {
            found_ = {Offset::NotBrokenDown, 0, {}, kAnyOffset};
            return false;
        }
        if (!SameDate(fields.date, build_.notesDate)) {
            found_ = {Offset::OnAnotherDate, 0, reads[i].timestamp, kAnyOffset};
            return false;
        }
        const std::int64_t shown = SecondOfDay(fields.hour, fields.minute, fields.second) - edgeSecondOfDay_;
        const OffsetBound narrowed = Narrowed(bound_, shown, reads[i].before, reads[i].after, lag_, granularity_);
        if (narrowed.low != bound_.low) lowRead_ = i;
        if (narrowed.high != bound_.high) highRead_ = i;
        bound_ = narrowed;
        return true;
    }

    const OsTimeBuild& build_;
    const std::int64_t edgeSecondOfDay_;
    const std::int64_t lag_;
    std::int64_t granularity_ = 0;
    OffsetBound bound_ = kAnyOffset;
    int lowRead_ = 0;   // the read that set bound_.low
    int highRead_ = 0;  // and bound_.high
    OffsetCheck found_{};
};

// Reads the Notes clock as ReadAround does, from now until its shown
// second changes, and then for `reach` more (or until the reads are all
// taken); the number of reads (with
// *edge, in OS nanoseconds, the OS clock's reading just after the first
// read that showed the new second, from which the reads are then counted),
// 0 when the second did not change, -1 when the OS clock could not be read,
// or -2 when a read was not broken down.
int ReadToTheEdge(const OsTimeBuild& build, std::int64_t reach, std::int64_t* edge) {
    std::int64_t firstSecond = -1, found = -1;
    int count = 0;
    // At least kReadSpacing apart, so that the search's span fits the reads
    // however early a sleep ends.
    while (count < kMostReads && (found < 0 || reads[count - 1].after - found < reach)) {
        if (count > 0) WaitForOsClockToRead(reads[count - 1].after + kReadSpacing);
        NotesRead& read = reads[count++];
        if (!ReadBetween(&read, 0)) return -1;
        if (found < 0 && (count == 1 || !SameTimestamp(read.timestamp, reads[count - 2].timestamp))) {
            TimeFields fields{};
            if (!BrokenDownAsBuilt(build, read.timestamp, &fields)) return -2;
            const std::int64_t second = SecondOfDay(fields.hour, fields.minute, fields.second);
            if (firstSecond < 0) firstSecond = second;
            if (second != firstSecond) found = read.after;
        }
        if (found < 0 && read.after - reads[0].before >= kEdgeSearch) return 0;
    }
    if (found < 0) return 0;
    *edge = found;
    for (int i = 0; i < count; ++i) {
        reads[i].before -= found;
        reads[i].after -= found;
    }
    return count;
}

}  // namespace

std::int64_t ReadingGranularity(const NotesRead* made, int count, std::int64_t osTick) {
    std::int64_t longest = 0;
    int changes = 0;
    for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && SameTimestamp(made[last + 1].timestamp, made[first].timestamp)) ++last;
        if (last + 1 < count) ++changes;
        // A reading seen twice or more held still at most from the read
        // before the first to the read after the last, which showed others.
        const std::int64_t from = first > 0 ? made[first - 1].after : made[first].before;
        const std::int64_t to = last + 1 < count ? made[last + 1].before : made[last].after;
        if (last > first && to - from > longest) longest = to - from;
        first = last + 1;
    }
    return changes > 1 && longest > osTick ? longest : osTick;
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

// The next edge, or the one after when the next leaves no room for the
// reads before it.
std::int64_t EdgeToCheckAt(const ClockReading& now, std::int64_t reach) {
    return now.seconds + (kNanosecondsPerSecond - now.nanoseconds < reach ? 2 : 1);
}

Offset OffsetShown(const OffsetBound& bound, std::int64_t* moreThanMs) {
    if (bound.low >= bound.high) return Offset::Contradictory;
    if (bound.high <= -kWithin) {
        *moreThanMs = -bound.high / kNanosecondsPerMillisecond;
        return Offset::Behind;
    }
    if (bound.low > kWithin) {
        *moreThanMs = (bound.low - 1) / kNanosecondsPerMillisecond;
        return Offset::Ahead;
    }
    return bound.low >= -kWithin && bound.high <= kWithin ? Offset::Within : Offset::NotShown;
}

OffsetCheck CheckTheOffset(const OsTimeBuild& build) {
    const std::int64_t lag = OsClockTickNanoseconds();
    // As far as a reading that lags can hide, too.
    const std::int64_t reach = kWithin + lag + SystemTimeTickNanoseconds() + kMargin;
    ClockReading now;
    if (!ReadOsClock(&now)) return {Offset::OsClockUnreadable, 0, {}, kAnyOffset};
    const std::int64_t edgeSecond = EdgeToCheckAt(now, reach);
    std::int64_t edgeSecondOfDay = 0;
    const Offset placed = PlaceTheEdge(build, edgeSecond, &edgeSecondOfDay);
    if (placed != Offset::Within) return {placed, 0, {}, kAnyOffset};
    const int count = ReadAround(edgeSecond * kNanosecondsPerSecond, reach);
    if (count < 0) return {Offset::OsClockUnreadable, 0, {}, kAnyOffset};
    Judgement judgement(build, edgeSecondOfDay, lag);
    OffsetCheck check = judgement.Of(count);
    if (check.found != Offset::Within) return check;
    check.found = OffsetShown(check.bound, &check.moreThanMs);
    if (check.found == Offset::Behind) check.read = judgement.HighRead();
    return check;
}

OffsetCheck MeasureTheOffset(const OsTimeBuild& build) {
    const std::int64_t lag = OsClockTickNanoseconds();
    std::int64_t edge = 0;
    const int count = ReadToTheEdge(build, kMargin + lag, &edge);
    if (count < 0) return {count == -1 ? Offset::OsClockUnreadable : Offset::NotBrokenDown, 0, {}, kAnyOffset};
    if (count == 0) return {Offset::NoEdge, 0, {}, kAnyOffset};
    // The reads are counted from `edge`, an OS reading: its whole second
    // places them on the day, and its fraction is taken off the bound.
    const std::int64_t edgeSecond = edge / kNanosecondsPerSecond, fraction = edge % kNanosecondsPerSecond;
    std::int64_t edgeSecondOfDay = 0;
    const Offset placed = PlaceTheEdge(build, edgeSecond, &edgeSecondOfDay);
    if (placed != Offset::Within) return {placed, 0, {}, kAnyOffset};
    OffsetCheck measured = Judgement(build, edgeSecondOfDay, lag).Of(count);
    if (measured.found != Offset::Within) return measured;
    measured.bound = {measured.bound.low - fraction, measured.bound.high - fraction};
    if (measured.bound.low >= measured.bound.high) measured.found = Offset::Contradictory;
    return measured;
}

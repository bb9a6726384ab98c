#include "clock/offset_line.h"

#include "clock/console.h"

namespace {

constexpr std::int64_t kTenthOfAMillisecond = 100000;

// Rounded to the nearest tenth of a millisecond, halves away from zero.
std::int64_t NearestTenth(std::int64_t nanoseconds) {
    const std::int64_t half = kTenthOfAMillisecond / 2;
    return (nanoseconds >= 0 ? nanoseconds + half : nanoseconds - half) / kTenthOfAMillisecond;
}

// Rounded up to a whole tenth of a millisecond; `nanoseconds` is not negative.
std::int64_t TenthsAbove(std::int64_t nanoseconds) {
    return (nanoseconds + kTenthOfAMillisecond - 1) / kTenthOfAMillisecond;
}

}  // namespace

OffsetFigures FiguresOf(const OffsetBound& bound) {
    const std::int64_t middle = NearestTenth(bound.low + (bound.high - bound.low) / 2);
    const std::int64_t printed = middle * kTenthOfAMillisecond;
    const std::int64_t above = bound.high - printed, below = printed - bound.low;
    return {middle, TenthsAbove(above > below ? above : below)};
}

void PrintOffset(const OffsetBound& bound) {
    const OffsetFigures figures = FiguresOf(bound);
    const std::int64_t magnitude = figures.middle < 0 ? -figures.middle : figures.middle;
    Print("Notes clock offset: %c%lld.%04lld s (+-%lld.%04lld s)\n", figures.middle < 0 ? '-' : '+',
          static_cast<long long>(magnitude / 10000), static_cast<long long>(magnitude % 10000),
          static_cast<long long>(figures.halfWidth / 10000), static_cast<long long>(figures.halfWidth % 10000));
}

void PrintOffsetNotMeasured(OsTimeResult why) {
    if (why == kOsTimeOnAnotherDate) return PrintOffsetNotMeasured(Offset::OnAnotherDate);
    if (why == kOsTimeUnreadable) return PrintOffsetNotMeasured(Offset::OsClockUnreadable);
    const char* reason = "no OS time could be built to compare the Notes clock with";
    if (why == kOsTimeTooFarApart) reason = "the clocks are too far apart to tell which date the Notes clock is on";
    Print("Notes clock offset not measured: %s\n", reason);
}

void PrintOffsetNotMeasured(Offset why) {
    const char* reason = "";
    switch (why) {
    case Offset::Within:
    case Offset::Behind:
    case Offset::Ahead:
    case Offset::NotShown:
        reason = "the reads of the clocks were too far apart to bound it";
        break;
    case Offset::Contradictory:
        reason = "the readings of the clocks contradict each other, as a clock that jitters or steps would";
        break;
    case Offset::NoEdge:
        reason = "the Notes clock's second did not change while it was read for a second";
        break;
    case Offset::OnAnotherDate:
        reason = "the Notes clock is on another date than the OS clock";
        break;
    case Offset::NotBrokenDown:
        reason = "the runtime did not break its time down";
        break;
    case Offset::ZoneChanged:
        reason = "the time zone or daylight saving changed while the clocks were read";
        break;
    case Offset::PastMidnight:
        reason = "midnight came while the clocks were read";
        break;
    case Offset::OsClockUnreadable:
        reason = "the OS clock could not be read";
        break;
    }
    Print("Notes clock offset not measured: %s\n", reason);
}

void MeasureAndPrintOffset(const OsTimeBuild& build) {
    const OffsetCheck measured = MeasureTheOffset(build);
    if (measured.found == Offset::Within)
        PrintOffset(measured.bound);
    else
        PrintOffsetNotMeasured(measured.found);
}

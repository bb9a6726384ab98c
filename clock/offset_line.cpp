/*
 * Turns an offset's bounds in nanoseconds into a printed middle and half-width, or prints why
 * there is none. A measured result passes through one switch: outcomes that carry a bound go to
 * the figures, the rest to a fixed reason. A failed time build joins that switch where a matching
 * outcome exists, so both routes use the same words. Nothing here keeps state between calls.
 */
#include "clock/offset_line.h"

#include <cstdio>

#include "clock/console.h"

namespace {

constexpr std::int64_t kTenthOfAMillisecond = 100000;

// Rounded to the nearest tenth of a millisecond, halves away from zero.
std::int64_t NearestTenth(std::int64_t nanoseconds) {
    // Integer division drops the fraction towards zero, so half a unit is first added away from
    // zero: -150000 becomes -200000 and gives -2, while 149999 gives 1.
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
    // Distances are taken from the middle as printed, since its rounding may bring it nearer one
    // end. For -250000 to -50000 the middle prints as -2 tenths, leaving 150000 above and 50000
    // below; the larger rounds up to 2.
    const std::int64_t above = bound.high - printed, below = printed - bound.low;
    return {middle, TenthsAbove(above > below ? above : below)};
}

void PrintOffset(const OffsetBound& bound) {
    const OffsetFigures figures = FiguresOf(bound);
    const std::int64_t magnitude = figures.middle < 0 ? -figures.middle : figures.middle;
    // Tenths of a millisecond are ten-thousandths of a second, so 23412 splits into 2 and 3412.
    // The sign is printed apart because -2944 / 10000 is 0 and would lose it.
    Print("Notes clock offset: %c%lld.%04lld s (+-%lld.%04lld s)\n", figures.middle < 0 ? '-' : '+',
          static_cast<long long>(magnitude / 10000), static_cast<long long>(magnitude % 10000),
          static_cast<long long>(figures.halfWidth / 10000), static_cast<long long>(figures.halfWidth % 10000));
}

namespace {

void PrintNotMeasured(const char* reason) {
    Print("Notes clock offset not measured: %s\n", reason);
}

}  // namespace

MillisecondsText MillisecondsOf(std::int64_t nanoseconds, bool up) {
    // Rounded towards minus infinity, or plus infinity when `up`.
    std::int64_t tenths = nanoseconds / kTenthOfAMillisecond;
    const std::int64_t rest = nanoseconds % kTenthOfAMillisecond;
    // Division has already cut towards zero, which is up for a negative value, so only a low end
    // steps down: -150210000 gives -1502, then -1503.
    if (rest < 0 && !up) --tenths;
    if (rest > 0 && up) ++tenths;
    const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
    MillisecondsText text{};
    std::snprintf(text.text, sizeof text.text, "%c%lld.%lld ms", tenths < 0 ? '-' : '+',
                  static_cast<long long>(magnitude / 10), static_cast<long long>(magnitude % 10));
    return text;
}

void PrintOffsetNotMeasured(OsTimeResult why) {
    // Said in the words of the measure that finds the same.
    if (why == kOsTimeOnAnotherDate) return PrintOffsetFound({Offset::OnAnotherDate, 0, {}, {}, kAnyOffset, 0});
    if (why == kOsTimeUnreadable) return PrintOffsetFound({Offset::OsClockUnreadable, 0, {}, {}, kAnyOffset, 0});
    if (why == kOsTimeTooFarApart)
        return PrintNotMeasured("the clocks are too far apart to tell which date the Notes clock is on");
    PrintNotMeasured("no OS time could be built to compare the Notes clock with");
}

// There is no default case: an outcome not listed here would print nothing.
void PrintOffsetFound(const OffsetCheck& found) {
    switch (found.found) {
    case Offset::Bounded:
    case Offset::Within:
    case Offset::Behind:
    case Offset::Ahead:
    case Offset::Unresolved:
    case Offset::ReadsTooFarApart:
        return PrintOffset(found.bound);
    case Offset::Contradictory:
        return PrintNotMeasured("the readings of the clocks contradict each other, as a clock that jitters or steps would");
    case Offset::NoEdge:
        return PrintNotMeasured("the Notes clock's second did not change while it was read for a second");
    case Offset::NoWholeHold:
        return PrintNotMeasured("the Notes clock's reading changed within its second, and was not seen to change again");
    case Offset::OnAnotherDate:
        return PrintNotMeasured("the Notes clock is on another date than the OS clock");
    case Offset::NotBrokenDown:
        return PrintNotMeasured("the runtime did not break its time down");
    case Offset::ZoneChanged:
        return PrintNotMeasured("the time zone or daylight saving changed while the clocks were read");
    case Offset::PastMidnight:
        return PrintNotMeasured("midnight came while the clocks were read");
    case Offset::OsClockUnreadable:
        return PrintNotMeasured("the OS clock could not be read");
    }
}

void MeasureAndPrintOffset(const OsTimeBuild& build) {
    PrintOffsetFound(MeasureTheOffset(build));
}

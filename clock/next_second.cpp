#include "clock/next_second.h"

#include "platform/platform.h"

namespace {

// Room for a late wake-up. Past it, a wait ends even if its clock stepped
// back and never got there.
constexpr std::int64_t kLateWake = 50000000;

// Sleeps while the OS clock reads from start up to moment, for at most
// `longest` by the monotonic clock, since the OS clock may step.
void WaitFrom(const ClockReading& start, std::int64_t moment, std::int64_t longest) {
    const std::int64_t from = NanosecondsOf(start);
    const std::int64_t deadline = MonotonicNanoseconds() + longest;
    for (std::int64_t now = from; now >= from && now < moment;) {
        const std::int64_t left = deadline - MonotonicNanoseconds();
        if (left <= 0) return;
        SleepAtMost(moment - now < left ? moment - now : left);
        ClockReading reading;
        if (!ReadOsClock(&reading)) return;
        now = NanosecondsOf(reading);
    }
}

}  // namespace

void WaitForNextSecond() {
    ClockReading start;
    // A whole second however far into it the clock was, so that a clock
    // that stepped back a little still reaches the edge.
    if (ReadOsClock(&start)) WaitFrom(start, (start.seconds + 1) * kNanosecondsPerSecond, kNanosecondsPerSecond + kLateWake);
}

void WaitForOsClockToRead(std::int64_t moment) {
    ClockReading start;
    if (ReadOsClock(&start)) WaitFrom(start, moment, moment - NanosecondsOf(start) + kLateWake);
}

void WaitAtLeast(std::int64_t nanoseconds) {
    const std::int64_t end = MonotonicNanoseconds() + nanoseconds;
    for (std::int64_t left = nanoseconds; left > 0; left = end - MonotonicNanoseconds()) SleepAtMost(left);
}

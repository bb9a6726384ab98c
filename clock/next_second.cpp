#include "clock/next_second.h"

#include "platform/platform.h"

namespace {

// The longest wait: a second, and room for a late wake-up. It ends a wait
// whose clock stepped back inside its second.
constexpr std::int64_t kLongestWait = 1050000000;

}  // namespace

void WaitForNextSecond() {
    ClockReading start;
    if (!ReadOsClock(&start)) return;
    // The monotonic clock bounds the wait, since the OS clock may step.
    const std::int64_t deadline = MonotonicNanoseconds() + kLongestWait;
    for (ClockReading now = start; now.seconds == start.seconds;) {
        std::int64_t left = deadline - MonotonicNanoseconds();
        if (left <= 0) return;
        std::int64_t toEdge = kNanosecondsPerSecond - now.nanoseconds;
        SleepAtMost(toEdge < left ? toEdge : left);
        if (!ReadOsClock(&now)) return;
    }
}

void WaitAtLeast(std::int64_t nanoseconds) {
    const std::int64_t end = MonotonicNanoseconds() + nanoseconds;
    for (std::int64_t left = nanoseconds; left > 0; left = end - MonotonicNanoseconds()) SleepAtMost(left);
}

// The rules of platform.h that each OS's file follows, whichever OS the
// tests run on.
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kTick = 15625000;  // Windows' default timer tick

TEST(TickedSleep, EndsATickShortOfALongWaitAndAsksAMillisecondOfAShortOne) {
    struct Row {
        std::int64_t nanoseconds, tick, milliseconds;
    };
    for (const Row& row : {Row{0, kTick, 0}, Row{-5 * kMs, kTick, 0}, Row{1, kTick, 1},
                           Row{kTick + kMs, kTick, 1}, Row{kTick + kMs + 1, kTick, 1},
                           Row{kTick + 2 * kMs, kTick, 2}, Row{100 * kMs, kTick, 84}, Row{750 * kMs, kTick, 734},
                           Row{10 * kMs, kMs, 9}})
        EXPECT_EQ(TickedSleepMilliseconds(row.nanoseconds, row.tick), row.milliseconds)
            << row.nanoseconds << " ns with a tick of " << row.tick << " ns";
}

}  // namespace

// The wait for the OS clock's next second.
#include "clock/next_second.h"
#include "platform/platform.h"
#include "tests/scripted-runtime/program_test.h"

namespace {

using Calls = std::vector<std::string>;
constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMs = 1000000;

// The wait for the OS clock's next second, on the scripted clocks: a sleep
// moves both on by what it asks, after the case's step of the OS clock.
struct WaitCase {
    const char* name;
    std::int64_t startNanoseconds;  // the OS clock's part of a second at the start
    std::int64_t stepOnFirstSleep;  // how far the OS clock steps during the first sleep
    std::vector<std::int64_t> sleeps;
    bool secondChanged;
};

class NextSecond : public ProgramTest, public ::testing::WithParamInterface<WaitCase> {};


TEST_P(NextSecond, EndsOnTheEdgeOrWithinAboutASecond) {
    const WaitCase& c = GetParam();
    const std::int64_t startSecond = 1798000000;
    script().osClock = startSecond * kSecond + c.startNanoseconds;
    script().duringSleep = [step = c.stepOnFirstSleep](Script& s) mutable {
        s.osClock += step;
        step = 0;
    };
    WaitForNextSecond();

    EXPECT_EQ(script().sleeps, c.sleeps);
    EXPECT_LE(script().monotonic, kSecond + 50 * kMs);  // never much more than a second
    EXPECT_EQ(script().osClock / kSecond != startSecond, c.secondChanged);
    if (c.stepOnFirstSleep == 0) {
        EXPECT_EQ(script().osClock, (startSecond + 1) * kSecond);  // on the edge
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, NextSecond,
    ::testing::Values(WaitCase{"QuarterPast", 250 * kMs, 0, {750 * kMs}, true},
                      WaitCase{"OnTheEdge", 0, 0, {kSecond}, true},
                      WaitCase{"LastNanosecond", kSecond - 1, 0, {1}, true},
                      // A sleep that wakes early is finished on the clock.
                      WaitCase{"WokenEarly", 250 * kMs, -32 * kMs, {750 * kMs, 32 * kMs}, true},
                      // A clock that steps ends the wait at once, or by the bound.
                      WaitCase{"StepsAnHourAhead", 250 * kMs, 3600 * kSecond, {750 * kMs}, true},
                      WaitCase{"StepsAnHourBack", 250 * kMs, -3600 * kSecond, {750 * kMs}, true},
                      WaitCase{"StepsBackALittle", 250 * kMs, -200 * kMs, {750 * kMs, 200 * kMs}, true},
                      WaitCase{"StepsBackInsideItsSecond", 250 * kMs, -900 * kMs, {750 * kMs}, false}),
    CaseName());

TEST_F(ProgramTest, WaitWithoutAClockReturnsAtOnce) {
    script().osTimeReadable = false;
    WaitForNextSecond();
    EXPECT_EQ(calls(), (Calls{"ReadOsClock()"}));
}

}  // namespace

// What reads of the Notes clock around an edge of the OS clock's second show
// of its offset: the bound they narrow, and what it shows.
#include "clock/offset_check.h"

#include <gtest/gtest.h>

#include "tests/scripted-runtime/program_test.h"

namespace {

constexpr std::int64_t kMs = 1000000;

// A read, in milliseconds from the edge, that showed the second `shown`
// from the edge's.
struct Read {
    std::int64_t shown;
    double before, after;
};

struct BoundCase {
    const char* name;
    std::vector<Read> reads;
    double lagMs;
    Offset shown;
    std::int64_t moreThanMs;
};

class Bound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bound, ShowsTheOffset) {
    const BoundCase& c = GetParam();
    OffsetBound bound = kAnyOffset;
    for (const Read& read : c.reads)
        bound = Narrowed(bound, read.shown, static_cast<std::int64_t>(read.before * kMs),
                         static_cast<std::int64_t>(read.after * kMs), static_cast<std::int64_t>(c.lagMs * kMs));
    std::int64_t moreThan = -1;
    EXPECT_EQ(OffsetShown(bound, &moreThan), c.shown);
    if (c.shown == Offset::Behind || c.shown == Offset::Ahead) {
        EXPECT_EQ(moreThan, c.moreThanMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, Bound,
    ::testing::Values(
        // The Notes clock's second changes between two reads a millisecond
        // apart, 20 ms after the OS clock's: 20 to 21 ms behind.
        BoundCase{"ChangesBetweenCloseReads", {{-1, 19, 19.5}, {0, 20.5, 21}}, 0, Offset::Within, 0},
        // The lag of a reading widens the bound on the side it can hide.
        BoundCase{"LagWidensTheLowSide", {{-1, 35, 35.5}, {0, 36.5, 37}}, 0, Offset::Within, 0},
        BoundCase{"LagTakesItOutOfBound", {{-1, 35, 35.5}, {0, 36.5, 37}}, 15.625, Offset::NotShown, 0},
        // Reads too far apart leave the bound wider than 50 ms either way.
        BoundCase{"ReadsTooFarApart", {{-1, -60, -59}, {0, 40, 41}}, 0, Offset::NotShown, 0},
        BoundCase{"OnlyAReadAfter", {{0, -20, -19}}, 0, Offset::NotShown, 0},
        // Still the second before, 50 ms after the edge: behind by more than 50.
        BoundCase{"StillBeforeAtFifty", {{-1, 50, 50.5}}, 0, Offset::Behind, 50},
        BoundCase{"StillBeforeJustShortOfFifty", {{-1, 49.999, 50.5}}, 0, Offset::NotShown, 0},
        // The new second shown, with the reading after it 50 ms before the
        // edge: the clock is at least 50 ms ahead, which is not more.
        BoundCase{"AlreadyAfterAtFifty", {{0, -51, -50}}, 0, Offset::NotShown, 0},
        BoundCase{"AlreadyAfterPastFifty", {{0, -55, -54.5}}, 0, Offset::Ahead, 54},
        BoundCase{"AlreadyAfterWithLag", {{0, -55, -54.5}}, 4.5, Offset::NotShown, 0},
        // Seconds off either way.
        BoundCase{"TwoSecondsBehind", {{-3, 40, 41}}, 0, Offset::Behind, 2040},
        BoundCase{"ASecondAndAHalfAhead", {{1, -55, -54}}, 0, Offset::Ahead, 1053},
        // Reads that contradict each other, as across a step back of the OS
        // clock, show nothing.
        BoundCase{"Contradicting", {{0, 10, 11}, {-1, 30, 31}}, 0, Offset::NotShown, 0}),
    CaseName());

// The bound's own edges: within when both ends are within 50 ms, the
// figure of "more than N ms" cut to the millisecond, never rounded up.
struct EdgeCase {
    const char* name;
    OffsetBound bound;
    Offset shown;
    std::int64_t moreThanMs;
};

class BoundEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(BoundEdge, IsJudgedAsWritten) {
    std::int64_t moreThan = -1;
    EXPECT_EQ(OffsetShown(GetParam().bound, &moreThan), GetParam().shown);
    if (GetParam().shown == Offset::Behind || GetParam().shown == Offset::Ahead) {
        EXPECT_EQ(moreThan, GetParam().moreThanMs);
    }
}

constexpr std::int64_t k50 = 50 * kMs;

INSTANTIATE_TEST_SUITE_P(
    Edges, BoundEdge,
    ::testing::Values(EdgeCase{"HighAtFifty", {0, k50}, Offset::Within, 0},
                      EdgeCase{"HighPastFifty", {0, k50 + 1}, Offset::NotShown, 0},
                      EdgeCase{"LowAtMinusFifty", {-k50, 0}, Offset::Within, 0},
                      EdgeCase{"LowPastMinusFifty", {-k50 - 1, 0}, Offset::NotShown, 0},
                      EdgeCase{"BothAtFifty", {-k50, k50}, Offset::Within, 0},
                      EdgeCase{"Empty", {10 * kMs, 10 * kMs}, Offset::NotShown, 0},
                      // Behind: the whole bound at or past -50 ms; the figure cut.
                      EdgeCase{"BehindAtFifty", {-k50 - 2 * kMs, -k50}, Offset::Behind, 50},
                      EdgeCase{"BehindByFiftyAndNine", {-60 * kMs, -k50 - 900000}, Offset::Behind, 50},
                      EdgeCase{"NotBehindJustShortOfFifty", {-60 * kMs, -k50 + 1}, Offset::NotShown, 0},
                      // Ahead: the whole bound past +50 ms; the figure cut.
                      EdgeCase{"AheadJustPastFifty", {k50 + 1, 60 * kMs}, Offset::Ahead, 50},
                      EdgeCase{"AheadByFiftyFourAndNine", {54 * kMs + 900000, 60 * kMs}, Offset::Ahead, 54},
                      EdgeCase{"NotAheadAtFifty", {k50, 60 * kMs}, Offset::NotShown, 0}),
    CaseName());

// The reads go around the next edge only when they fit before it.
TEST(EdgeToCheckAt, LeavesRoomForTheReadsBeforeIt) {
    constexpr std::int64_t kReach = 60 * kMs;
    const std::int32_t roomJustLeft = static_cast<std::int32_t>(kNanosecondsPerSecond - kReach);
    EXPECT_EQ(EdgeToCheckAt({100, 0}, kReach), 101);
    EXPECT_EQ(EdgeToCheckAt({100, roomJustLeft}, kReach), 101);
    EXPECT_EQ(EdgeToCheckAt({100, roomJustLeft + 1}, kReach), 102);
}

}  // namespace

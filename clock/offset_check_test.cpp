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
    double granularityMs = 0;
};

class Bound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bound, ShowsTheOffset) {
    const BoundCase& c = GetParam();
    OffsetBound bound = kAnyOffset;
    for (const Read& read : c.reads)
        bound = Narrowed(bound, read.shown, static_cast<std::int64_t>(read.before * kMs),
                         static_cast<std::int64_t>(read.after * kMs), static_cast<std::int64_t>(c.lagMs * kMs),
                         static_cast<std::int64_t>(c.granularityMs * kMs));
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
        // clock, or of a clock that jitters, are said to.
        BoundCase{"Contradicting", {{0, 10, 11}, {-1, 30, 31}}, 0, Offset::Contradictory, 0},
        // Readings that jitter 20 ms about a clock 60 ms ahead: one shows the
        // new second 75 ms before the edge, a later one the old second 45 ms
        // before it. The bound left empty says so, where the later read
        // alone would have shown the clock within 50 ms.
        BoundCase{"Jittering", {{0, -76, -75}, {-1, -46, -45}}, 0, Offset::Contradictory, 0},
        BoundCase{"TheLaterJitterAlone", {{-1, -46, -45}, {0, -4, -3}}, 0, Offset::Within, 0},
        // A reading that ticks shows its second up to a tick late: the
        // ahead side widens by it, and only that side.
        BoundCase{"ATickUpToFifty", {{-1, -40, -39.5}, {0, -39.5, -39}}, 0, Offset::Within, 0, 10},
        BoundCase{"ATickPastFifty", {{-1, -40, -39.5}, {0, -39.5, -39}}, 0, Offset::NotShown, 0, 10.001},
        BoundCase{"ATickBehindLeavesTheLowSide", {{-1, 40, 41}, {0, 41, 42}}, 0, Offset::Within, 0, 55},
        // A set landing 60 ms ahead of a clock read by a 15.625 ms tick,
        // shown up to a tick late: never within.
        BoundCase{"SixtyAheadBehindATick", {{-1, -45.4, -44.4}, {0, -44.4, -43.4}}, 0, Offset::NotShown, 0, 15.625},
        BoundCase{"AheadByMoreThanATick", {{0, -71, -70}}, 0, Offset::Ahead, 69, 15.625}),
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
                      EdgeCase{"Empty", {10 * kMs, 10 * kMs}, Offset::Contradictory, 0},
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


// How long a reading may lag its clock, from reads `spacing` ms apart of a
// reading that moves on every `tick` ms.
struct GranularityCase {
    const char* name;
    double spacingMs, tickMs, osTickMs;
    int count;
    double atLeastMs, atMostMs;
};

class Granularity : public ::testing::TestWithParam<GranularityCase> {};

TEST_P(Granularity, IsTheLongestHold) {
    const GranularityCase& c = GetParam();
    std::vector<NotesRead> reads;
    for (int i = 0; i < c.count; ++i) {
        const auto before = static_cast<std::int64_t>(i * c.spacingMs * kMs);
        const auto shown = static_cast<std::uint32_t>(before / static_cast<std::int64_t>(c.tickMs * kMs));
        reads.push_back({before, before + kMs / 10, {{shown, 0}}});
    }
    const std::int64_t found =
        ReadingGranularity(reads.data(), c.count, static_cast<std::int64_t>(c.osTickMs * kMs));
    EXPECT_GE(found, static_cast<std::int64_t>(c.atLeastMs * kMs));
    EXPECT_LE(found, static_cast<std::int64_t>(c.atMostMs * kMs));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, Granularity,
    ::testing::Values(
        // A precise reading changes at every read, however far apart: no lag.
        GranularityCase{"PreciseReadsFarApart", 17, 0.001, 0, 9, 0, 0},
        // Hundredths, as the simulated runtime keeps: up to a read either side.
        GranularityCase{"Hundredths", 1, 10, 0, 140, 10, 12},
        GranularityCase{"ATickOfFifteenSix", 1, 15.625, 0, 140, 15.625, 17.7},
        GranularityCase{"ATickOfFiftyFive", 1, 55, 0, 140, 55, 57},
        // One change among the reads is the second's own: only the OS tick.
        GranularityCase{"WholeSeconds", 1, 1000, 0, 140, 0, 0},
        GranularityCase{"WholeSecondsOnATickedOs", 1, 1000, 15.625, 140, 15.625, 15.625},
        // The OS tick, where it is longer than the holds seen.
        GranularityCase{"TheOsTickIsLonger", 1, 10, 15.625, 140, 15.625, 15.625}),
    CaseName());

}  // namespace

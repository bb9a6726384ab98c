// What reads of the Notes clock around an edge of the OS clock's second show
// of its offset: the bound they narrow, and what it shows.
#include "clock/offset_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
    // What the granularity does not make of the bound's width, the reads' spacing makes.
    const std::int64_t bySpacing = bound.high - bound.low - static_cast<std::int64_t>(c.granularityMs * kMs);
    EXPECT_EQ(OffsetShown(bound, bySpacing, &moreThan), c.shown);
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
        BoundCase{"LagTakesItOutOfBound", {{-1, 35, 35.5}, {0, 36.5, 37}}, 15.625, Offset::ReadsTooFarApart, 0},
        // Reads too far apart leave the bound wider than 50 ms either way.
        BoundCase{"ReadsTooFarApart", {{-1, -60, -59}, {0, 40, 41}}, 0, Offset::ReadsTooFarApart, 0},
        BoundCase{"OnlyAReadAfter", {{0, -20, -19}}, 0, Offset::ReadsTooFarApart, 0},
        // Still the second before, 50 ms after the edge: behind by more than 50.
        BoundCase{"StillBeforeAtFifty", {{-1, 50, 50.5}}, 0, Offset::Behind, 50},
        BoundCase{"StillBeforeJustShortOfFifty", {{-1, 49.999, 50.5}}, 0, Offset::ReadsTooFarApart, 0},
        // The new second shown, with the reading after it 50 ms before the
        // edge: the clock is at least 50 ms ahead, which is not more.
        BoundCase{"AlreadyAfterAtFifty", {{0, -51, -50}}, 0, Offset::ReadsTooFarApart, 0},
        BoundCase{"AlreadyAfterPastFifty", {{0, -55, -54.5}}, 0, Offset::Ahead, 54},
        BoundCase{"AlreadyAfterWithLag", {{0, -55, -54.5}}, 4.5, Offset::ReadsTooFarApart, 0},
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
        BoundCase{"ATickPastFifty", {{-1, -40, -39.5}, {0, -39.5, -39}}, 0, Offset::Unresolved, 0, 10.001},
        BoundCase{"ATickBehindLeavesTheLowSide", {{-1, 40, 41}, {0, 41, 42}}, 0, Offset::Within, 0, 55},
        // A set landing 60 ms ahead of a clock read by a 15.625 ms tick,
        // shown up to a tick late: never within.
        BoundCase{"SixtyAheadBehindATick", {{-1, -45.4, -44.4}, {0, -44.4, -43.4}}, 0, Offset::Unresolved, 0, 15.625},
        BoundCase{"AheadByMoreThanATick", {{0, -71, -70}}, 0, Offset::Ahead, 69, 15.625}),
    CaseName());

// The bound's own edges: within when both ends are within 50 ms, the
// figure of "more than N ms" cut to the millisecond, never rounded up.
struct EdgeCase {
    const char* name;
    OffsetBound bound;
    Offset shown;
    std::int64_t moreThanMs;
    std::int64_t granularity = 0;  // the part of its width that is not the reads' spacing
};

class BoundEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(BoundEdge, IsJudgedAsWritten) {
    std::int64_t moreThan = -1;
    const OffsetBound& bound = GetParam().bound;
    EXPECT_EQ(OffsetShown(bound, bound.high - bound.low - GetParam().granularity, &moreThan), GetParam().shown);
    if (GetParam().shown == Offset::Behind || GetParam().shown == Offset::Ahead) {
        EXPECT_EQ(moreThan, GetParam().moreThanMs);
    }
}

constexpr std::int64_t k50 = 50 * kMs;

INSTANTIATE_TEST_SUITE_P(
    Edges, BoundEdge,
    ::testing::Values(EdgeCase{"HighAtFifty", {0, k50}, Offset::Within, 0},
                      EdgeCase{"HighPastFifty", {0, k50 + 1}, Offset::ReadsTooFarApart, 0},
                      EdgeCase{"LowAtMinusFifty", {-k50, 0}, Offset::Within, 0},
                      EdgeCase{"LowPastMinusFifty", {-k50 - 1, 0}, Offset::ReadsTooFarApart, 0},
                      EdgeCase{"BothAtFifty", {-k50, k50}, Offset::Within, 0},
                      EdgeCase{"Empty", {10 * kMs, 10 * kMs}, Offset::Contradictory, 0},
                      // Behind: the whole bound at or past -50 ms; the figure cut.
                      EdgeCase{"BehindAtFifty", {-k50 - 2 * kMs, -k50}, Offset::Behind, 50},
                      EdgeCase{"BehindByFiftyAndNine", {-60 * kMs, -k50 - 900000}, Offset::Behind, 50},
                      EdgeCase{"NotBehindJustShortOfFifty", {-60 * kMs, -k50 + 1}, Offset::ReadsTooFarApart, 0},
                      // Ahead: the whole bound past +50 ms; the figure cut.
                      EdgeCase{"AheadJustPastFifty", {k50 + 1, 60 * kMs}, Offset::Ahead, 50},
                      EdgeCase{"AheadByFiftyFourAndNine", {54 * kMs + 900000, 60 * kMs}, Offset::Ahead, 54},
                      EdgeCase{"NotAheadAtFifty", {k50, 60 * kMs}, Offset::ReadsTooFarApart, 0},
                      // Across 50 ms, by which widened the bound more: the
                      // granularity, or the rest (the reads' spacing and lag).
                      EdgeCase{"WidenedMostlyByTheGranularity", {40 * kMs, 56 * kMs}, Offset::Unresolved, 0, 9 * kMs},
                      EdgeCase{"WidenedAsMuchByEach", {40 * kMs, 56 * kMs}, Offset::Unresolved, 0, 8 * kMs},
                      EdgeCase{"WidenedMostlyByTheReads", {40 * kMs, 56 * kMs}, Offset::ReadsTooFarApart, 0, 8 * kMs - 1}),
    CaseName());

// The reads go around the next edge only when they fit before it.
TEST(EdgeToCheckAt, LeavesRoomForTheReadsBeforeIt) {
    constexpr std::int64_t kReach = 60 * kMs;
    const std::int32_t roomJustLeft = static_cast<std::int32_t>(kNanosecondsPerSecond - kReach);
    EXPECT_EQ(EdgeToCheckAt({100, 0}, kReach), 101);
    EXPECT_EQ(EdgeToCheckAt({100, roomJustLeft}, kReach), 101);
    EXPECT_EQ(EdgeToCheckAt({100, roomJustLeft + 1}, kReach), 102);
}


// A runtime's readings, as the reads would see them: its clock `offsetMs`
// ahead of the OS clock, moved on by a tick `tickMs` long whose ticks fall
// `phaseMs` into the OS clock's, and kept to `unitMs` (1000: whole seconds).
// Read every `spacingMs` from `fromMs` to `toMs` around an OS second's edge,
// each read taking 0.1 ms. Reads are counted from 1970, the edge at 1000 s.
struct Runtime {
    double offsetMs, tickMs, phaseMs, unitMs;
};

constexpr std::int64_t kEdgeSecond = 1000;

std::vector<NotesRead> ReadsOf(const Runtime& r, double fromMs, double toMs, double spacingMs) {
    std::vector<NotesRead> made;
    const auto count = static_cast<int>(std::floor((toMs - fromMs) / spacingMs));
    for (int i = 0; i <= count; ++i) {
        const double at = fromMs + i * spacingMs;
        const double moment = at + 0.05;  // when the runtime read its clock
        double shown = moment;
        if (r.tickMs > 0) shown = std::floor((moment - r.phaseMs) / r.tickMs) * r.tickMs + r.phaseMs;
        shown += r.offsetMs;
        const double kept = std::floor(shown / r.unitMs) * r.unitMs;
        const auto keptNs = static_cast<std::int64_t>(std::llround(kept * kMs));
        const std::int64_t second = keptNs >= 0 ? keptNs / kNanosecondsPerSecond : (keptNs + 1) / kNanosecondsPerSecond - 1;
        const auto before = static_cast<std::int64_t>(std::llround(at * kMs)) + kEdgeSecond * kNanosecondsPerSecond;
        made.push_back({before, before + kMs / 10, before, before + kMs / 10,
                        {{static_cast<std::uint32_t>(keptNs >> 32), static_cast<std::uint32_t>(keptNs)}}, 50000 + second});
    }
    return made;
}

OffsetCheck Judge(const std::vector<NotesRead>& made, double osTickMs = 0) {
    return JudgeTheReads(made.data(), static_cast<int>(made.size()), kEdgeSecond, 50000, 0,
                         static_cast<std::int64_t>(osTickMs * kMs));
}

// How long a reading may lag its clock, from reads a millisecond apart
// across the edge of a second (so that it is seen on both sides of it).
struct GranularityCase {
    const char* name;
    Runtime runtime;
    double fromMs, toMs, spacingMs, osTickMs;
    double atLeastMs, atMostMs;
};

class Granularity : public ::testing::TestWithParam<GranularityCase> {};

TEST_P(Granularity, IsTheLongestHoldSeen) {
    const GranularityCase& c = GetParam();
    const std::vector<NotesRead> made = ReadsOf(c.runtime, c.fromMs, c.toMs, c.spacingMs);
    const std::int64_t found =
        ReadingGranularity(made.data(), static_cast<int>(made.size()), static_cast<std::int64_t>(c.osTickMs * kMs)).nanoseconds;
    EXPECT_GE(found, static_cast<std::int64_t>(c.atLeastMs * kMs));
    EXPECT_LE(found, static_cast<std::int64_t>(c.atMostMs * kMs));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, Granularity,
    ::testing::Values(
        // A precise reading changes at every read: never 0, but up to the
        // reads either side of one.
        GranularityCase{"PreciseReads", {0, 0, 0, 0.001}, -55, 55, 1, 0, 2, 2.1},
        GranularityCase{"PreciseReadsFarApart", {0, 0, 0, 0.001}, -55, 55, 17, 0, 34, 34.1},
        // Hundredths, as the simulated runtime keeps: up to a read either side.
        GranularityCase{"Hundredths", {0, 0, 0, 10}, -55, 55, 1, 0, 10, 12.1},
        GranularityCase{"ATickOfFifteenSix", {0, 15.625, 3, 1}, -55, 55, 1, 0, 15.625, 17.7},
        GranularityCase{"ATickOfFiftyFive", {0, 55, 3, 1}, -55, 55, 1, 0, 55, 57.1},
        // Across the edge the tick changes the second; the only change
        // within a second comes 40 ms before it: a whole hold, seen once.
        GranularityCase{"ATickSeenOnceWithinASecond", {0, 40, 20, 1}, -30, 30, 1, 0, 40, 42.1},
        // Readings that change only with their second: the OS tick alone.
        GranularityCase{"WholeSeconds", {0, 0, 0, 1000}, -55, 55, 1, 0, 0, 0},
        GranularityCase{"WholeSecondsOnATickedOs", {0, 0, 0, 1000}, -71, 71, 1, 15.625, 15.625, 15.625},
        // The OS tick, where it is longer than the holds seen.
        GranularityCase{"TheOsTickIsLonger", {0, 0, 0, 10}, -71, 71, 1, 15.625, 15.625, 15.625}),
    CaseName());

// Behind a runtime that keeps the model, whatever its tick, where its ticks
// fall and how far off it is, the bound holds its offset, and its width is
// what the tick and the reads make.
TEST(JudgedReads, HoldTheOffsetWhateverTheTick) {
    int failed = 0;
    for (double tick : {0.0, 10.0, 15.625, 55.0})
        for (double unit : {1.0, 10.0})
            for (int step = 0; step < 22; ++step)
                for (double offset : {-1020.0, -60.0, -20.0, 0.0, 7.3, 39.4, 60.0, 980.0}) {
                    const double phase = step * 2.5;
                    const Runtime runtime{offset, tick, phase, unit};
                    const OffsetCheck judged = Judge(ReadsOf(runtime, -120, 120, 1));
                    const std::int64_t truth = static_cast<std::int64_t>(offset * kMs);
                    const bool holds = judged.found == Offset::Bounded && judged.bound.low <= truth &&
                                       truth < judged.bound.high;
                    const double widest = (tick > unit ? tick : unit) + 3.3;
                    if (holds && judged.bound.high - judged.bound.low <= static_cast<std::int64_t>(widest * kMs)) continue;
                    if (++failed > 5) continue;
                    ADD_FAILURE() << "tick " << tick << " unit " << unit << " phase " << phase << " offset " << offset
                                  << ": bound " << judged.bound.low << " to " << judged.bound.high << " by spacing "
                                  << judged.bySpacing;
                }
    EXPECT_EQ(failed, 0);
}

// Whole-second readings are judged as if they read the OS clock: precisely
// where it is read precisely, by its tick where it is ticked.
TEST(JudgedReads, OfWholeSecondsAreTakenAsTheOsClock) {
    const OffsetCheck precise = Judge(ReadsOf({20, 0, 0, 1000}, -55, 55, 1));
    EXPECT_LE(precise.bound.low, 20 * kMs);
    EXPECT_GT(precise.bound.high, 20 * kMs);
    EXPECT_LT(precise.bound.high - precise.bound.low, 1200000);
    const OffsetCheck ticked = Judge(ReadsOf({20, 0, 0, 1000}, -71, 71, 1), 15.625);
    EXPECT_LE(ticked.bound.low, 20 * kMs);
    EXPECT_GT(ticked.bound.high, 35 * kMs);
}

// A new reading is of a moment after the read before it: readings that go
// back across the edge, as readings that jitter do, contradict each other,
// whatever the OS tick, once a read lies between.
TEST(JudgedReads, ThatGoBackContradict) {
    std::vector<NotesRead> made = ReadsOf({0, 0, 0, 1000}, -55, 55, 1);
    EXPECT_EQ(Judge(made).found, Offset::Bounded);
    EXPECT_EQ(Judge(made, 15.625).found, Offset::Bounded);
    made[60].secondOfDay = made[40].secondOfDay;  // 5 ms after the edge, the second before it again
    made[60].timestamp.innards[0] ^= 1;
    EXPECT_EQ(Judge(made).found, Offset::Contradictory);
    EXPECT_EQ(Judge(made, 15.625).found, Offset::Contradictory);
}

}  // namespace

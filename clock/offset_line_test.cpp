// The offset as /m prints it: the bound's middle to a tenth of a
// millisecond, and a half-width rounded up so that the interval printed
// holds the bound.
#include "clock/offset_line.h"

#include <gtest/gtest.h>

#include "tests/scripted-runtime/program_test.h"

namespace {

constexpr std::int64_t kMs = 1000000;

struct FiguresCase {
    const char* name;
    OffsetBound bound;
    const char* printed;
};

class Figures : public ::testing::TestWithParam<FiguresCase> {};

TEST_P(Figures, HoldTheBound) {
    const FiguresCase& c = GetParam();
    EXPECT_EQ(Output([&c] { PrintOffset(c.bound); }), c.printed);
    const OffsetFigures figures = FiguresOf(c.bound);
    const std::int64_t tenth = 100000;
    EXPECT_LE((figures.middle - figures.halfWidth) * tenth, c.bound.low);
    EXPECT_GE((figures.middle + figures.halfWidth) * tenth, c.bound.high);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, Figures,
    ::testing::Values(
        FiguresCase{"SecondsAhead", {std::int64_t{2340600} * 1000, std::int64_t{2341800} * 1000}, "Notes clock offset: +2.3412 s (+-0.0006 s)\n"},
        FiguresCase{"Behind", {-301 * kMs, std::int64_t{-287800} * 1000}, "Notes clock offset: -0.2944 s (+-0.0066 s)\n"},
        // A middle that rounds to zero is +0.0000, either side.
        FiguresCase{"MiddleJustBelowZero", {-1 * kMs - 40000, 1 * kMs}, "Notes clock offset: +0.0000 s (+-0.0011 s)\n"},
        FiguresCase{"MiddleJustAboveZero", {-1 * kMs, 1 * kMs + 40000}, "Notes clock offset: +0.0000 s (+-0.0011 s)\n"},
        // The half-width rounds up, past the rounding of the middle: a bound
        // 0.21 ms wide whose middle rounds 0.04 ms away is 0.15 either way.
        FiguresCase{"HalfWidthRoundsOutward", {960000, 1170000}, "Notes clock offset: +0.0011 s (+-0.0002 s)\n"},
        FiguresCase{"ExactTenths", {1 * kMs, 3 * kMs}, "Notes clock offset: +0.0020 s (+-0.0010 s)\n"},
        // Halves round away from zero.
        FiguresCase{"HalfAwayFromZero", {-250000, -50000}, "Notes clock offset: -0.0002 s (+-0.0002 s)\n"},
        FiguresCase{"HoursBehind", {std::int64_t{-3600000} * kMs - 5 * kMs, std::int64_t{-3600000} * kMs + 5 * kMs},
                    "Notes clock offset: -3600.0000 s (+-0.0050 s)\n"}),
    CaseName());

// A bound's ends as the refusals print them: tenths of a millisecond,
// signed, rounded away from the bound's inside.
struct EndCase {
    const char* name;
    std::int64_t nanoseconds;
    bool up;
    const char* printed;
};

class BoundEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(BoundEnd, IsRoundedOutward) {
    EXPECT_STREQ(MillisecondsOf(GetParam().nanoseconds, GetParam().up).text, GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BoundEnd,
    ::testing::Values(EndCase{"LowDown", 38850000, false, "+38.8 ms"}, EndCase{"HighUp", 54950001, true, "+55.0 ms"},
                      EndCase{"ExactStays", 55000000, true, "+55.0 ms"},
                      EndCase{"NegativeLowDown", -150210000, false, "-150.3 ms"},
                      EndCase{"NegativeHighUp", -43450000, true, "-43.4 ms"},
                      EndCase{"JustBelowZeroUp", -1, true, "+0.0 ms"},
                      EndCase{"JustBelowZeroDown", -1, false, "-0.1 ms"}),
    CaseName());

// What /m prints of each thing a measure or a check can find: the bound
// wherever the reads bound the offset, whatever it showed against 50 ms,
// and the reason the reads showed otherwise.
struct FoundCase {
    const char* name;
    Offset found;
    const char* printed;
};

class Found : public ::testing::TestWithParam<FoundCase> {};

TEST_P(Found, IsPrintedAsItWas) {
    const OffsetCheck check{GetParam().found, 0, {}, {}, {38850000, 55000000}, 600000};
    EXPECT_EQ(Output([&check] { PrintOffsetFound(check); }), GetParam().printed);
}

constexpr const char kBounded[] = "Notes clock offset: +0.0469 s (+-0.0081 s)\n";

INSTANTIATE_TEST_SUITE_P(
    Reasons, Found,
    ::testing::Values(
        FoundCase{"Bounded", Offset::Bounded, kBounded}, FoundCase{"Within", Offset::Within, kBounded},
        FoundCase{"Behind", Offset::Behind, kBounded}, FoundCase{"Ahead", Offset::Ahead, kBounded},
        FoundCase{"Unresolved", Offset::Unresolved, kBounded},
        FoundCase{"ReadsTooFarApart", Offset::ReadsTooFarApart, kBounded},
        FoundCase{"Contradictory", Offset::Contradictory,
                  "Notes clock offset not measured: the readings of the clocks contradict each other, as a clock "
                  "that jitters or steps would\n"},
        FoundCase{"NoEdge", Offset::NoEdge,
                  "Notes clock offset not measured: the Notes clock's second did not change while it was read for "
                  "a second\n"},
        FoundCase{"NoWholeHold", Offset::NoWholeHold,
                  "Notes clock offset not measured: the Notes clock's reading changed within its second, and was not "
                  "seen to change again\n"},
        FoundCase{"OnAnotherDate", Offset::OnAnotherDate,
                  "Notes clock offset not measured: the Notes clock is on another date than the OS clock\n"},
        FoundCase{"NotBrokenDown", Offset::NotBrokenDown,
                  "Notes clock offset not measured: the runtime did not break its time down\n"},
        FoundCase{"ZoneChanged", Offset::ZoneChanged,
                  "Notes clock offset not measured: the time zone or daylight saving changed while the clocks were "
                  "read\n"},
        FoundCase{"PastMidnight", Offset::PastMidnight,
                  "Notes clock offset not measured: midnight came while the clocks were read\n"},
        FoundCase{"OsClockUnreadable", Offset::OsClockUnreadable,
                  "Notes clock offset not measured: the OS clock could not be read\n"}),
    CaseName());

}  // namespace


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

}  // namespace

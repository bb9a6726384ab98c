// The display: the Notes time, then the OS time, and each failure.
#include "clock/display.h"
#include "clock/os_time.h"
#include "tests/scripted-runtime/program_test.h"

#include <algorithm>
#include <regex>

namespace {

using Calls = std::vector<std::string>;
using Display = ProgramTest;

TEST_F(Display, PrintsTheNotesTimeThenTheOsTime) {
    std::string out = Output([] { DisplayTimes(false); });
    EXPECT_EQ(out, kDisplayed);
    EXPECT_TRUE(InOrder(calls(), {"TimestampToText(null, null, t100, 80)", "ReadLocalDateTime()",
                                  "TimestampToText(null, null, t200, 80)"}));
}

// Each failure row of the display, with what it prints.
struct DisplayCase {
    const char* name;
    // Sets up the failure on the script; it has to run before DisplayTimes does.
    std::function<void(Script&)> arrange;
    // Compared with the whole output, so a missing, extra or reordered line fails the row.
    std::string printed;
};

class DisplayFailure : public ProgramTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayFailure, IsReportedAsTheActionSays) {
    GetParam().arrange(script());
    EXPECT_EQ(Output([] { DisplayTimes(false); }), GetParam().printed);
}

// Scripted results are used up call by call: {0x8111} fails only the first conversion, so the OS
// line still prints, while {0, 0x0222} lets the Notes time through and fails the OS time. The top
// bit of a status is not printed, so 0x8111 reads as 0x0111.
INSTANTIATE_TEST_SUITE_P(
    Rows, DisplayFailure,
    ::testing::Values(
        DisplayCase{"NotesTimeNotConverted", [](Script& s) { s.results["TimestampToText"] = {0x8111}; },
                    "Error converting Notes Time. (Error: text of 0x0111)\nOS time is:     time t200\n"},
        DisplayCase{"NotesTimeNotConvertedNoText",
                    [](Script& s) {
                        s.results["TimestampToText"] = {0x0111};
                        // With no text to be had for the status, the message falls back to its
                        // number.
                        s.statusText = NoText;
                    },
                    "Error converting Notes Time. (Error: status 0x0111)\nOS time is:     time t200\n"},
        DisplayCase{"OsTimeNotBuilt", [](Script& s) { s.results["FieldsToTimestamp"] = {1}; },
                    "Notes time is:  time t100\nError getting OS time.\n"},
        DisplayCase{"OsTimeUnreadable", [](Script& s) { s.osTimeReadable = false; },
                    "Notes time is:  time t100\nError getting OS time.\n"},
        DisplayCase{"ClocksOnDifferentDates", [](Script& s) { s.notesFields.date = {2026, 12, 21, 2}; },
                    "Notes time is:  time t100\nError getting OS time. (Error: the Notes clock and the OS clock are "
                    "on different dates)\n"},
        DisplayCase{"OsTimeNotConverted", [](Script& s) { s.results["TimestampToText"] = {0, 0x0222}; },
                    "Notes time is:  time t100\nError converting OS Time. (Error: text of 0x0222)\n"}),
    CaseName());

// The measure of /d /m: where the Notes clock's second changes too soon
// after the reads begin for reads before it, the next edge is judged, read
// from the reach before it to the reach after it; the interval holds the
// offset the running clock was given.
TEST_F(Display, MeasuresAroundAnEdgeWithReadsBothSides) {
    constexpr std::int64_t kMs = 1000000, kSecond = 1000000000;
    Script& s = script();
    s.notesClockRuns = true;
    s.notesClockSecondOfDay = 12 * 3600 + 7;
    // Its second changes 10 ms after the OS clock reads now, 260 ms after
    // the OS clock's: it runs 0.26 s behind.
    s.notesClockStart = s.osClock - kSecond + 10 * kMs;
    const std::string out = Output([] { DisplayTimes(true); });
    const std::smatch found = [&out] {
        std::smatch m;
        std::regex_search(out, m, std::regex(R"(Notes clock offset: ([-+]\d+\.\d{4}) s \(\+-(\d+\.\d{4}) s\)\n$)"));
        return m;
    }();
    ASSERT_FALSE(found.empty()) << out;
    const double middle = std::stod(found[1]), half = std::stod(found[2]);
    EXPECT_LE(middle - half, -0.26);
    EXPECT_GE(middle + half, -0.26);
    const std::int64_t judged = s.notesClockStart + 2 * kSecond;  // the next edge
    EXPECT_GE(std::count_if(s.notesReads.begin(), s.notesReads.end(),
                            [judged](std::int64_t at) { return at >= judged - 55 * kMs && at < judged; }),
              50);
    EXPECT_GE(s.notesReads.back(), judged + 55 * kMs);
}

}  // namespace


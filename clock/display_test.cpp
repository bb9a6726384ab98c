// The display: the Notes time, then the OS time, and each failure.
#include "clock/display.h"
#include "clock/os_time.h"
#include "tests/scripted-runtime/program_test.h"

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
    std::function<void(Script&)> arrange;
    std::string printed;
};

class DisplayFailure : public ProgramTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayFailure, IsReportedAsTheActionSays) {
    GetParam().arrange(script());
    EXPECT_EQ(Output([] { DisplayTimes(false); }), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DisplayFailure,
    ::testing::Values(
        DisplayCase{"NotesTimeNotConverted", [](Script& s) { s.results["TimestampToText"] = {0x8111}; },
                    "Error converting Notes Time. (Error: text of 0x0111)\nOS time is:     time t200\n"},
        DisplayCase{"NotesTimeNotConvertedNoText",
                    [](Script& s) {
                        s.results["TimestampToText"] = {0x0111};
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

}  // namespace

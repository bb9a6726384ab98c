// The clock actions and what they share: status messages, the OS time as a
// Notes timestamp, the display and the set.
#include <cstring>

#include "clock/display.h"
#include "clock/os_time.h"
#include "clock/set_time.h"
#include "clock/status_messages.h"
#include "tests/program_test.h"

namespace {

using Calls = std::vector<std::string>;
using StatusMessages = ProgramTest;

TEST_F(StatusMessages, RuntimeTextFollowsTheMessage) {
    std::string out = Output([] { ReportStatus(0x0123, "Error setting Notes time."); });
    EXPECT_EQ(out, "Error setting Notes time. (Error: text of 0x0123)\n");
    EXPECT_EQ(calls(), (Calls{"StatusText(null, 0x0123, 255)"}));
}

TEST_F(StatusMessages, TopTwoBitsNeverReachTheRuntime) {
    std::string out = Output([] {
        ReportStatus(0x4123, "A.");
        ReportStatus(0x8123, "B.");
        ReportStatus(0xC123, "C.");
    });
    EXPECT_EQ(out, "A. (Error: text of 0x0123)\nB. (Error: text of 0x0123)\nC. (Error: text of 0x0123)\n");
    EXPECT_EQ(calls(), (Calls(3, "StatusText(null, 0x0123, 255)")));
}

TEST_F(StatusMessages, WithoutARuntimeTextTheCodeIsShown) {
    script().statusText = [](Status, char* buffer, std::uint16_t) {
        buffer[0] = '\0';
        return std::uint16_t{0};
    };
    std::string out = Output([] {
        ReportStatus(0xFFFF, "Error setting Notes time.");
        ReportStatus(0x0042, "Error converting OS Time.");
    });
    EXPECT_EQ(out,
              "Error setting Notes time. (Error: status 0x3FFF)\n"
              "Error converting OS Time. (Error: status 0x0042)\n");
}

TEST_F(StatusMessages, RuntimeTextEndsInsideItsBuffer) {
    script().statusText = [](Status, char* buffer, std::uint16_t) {
        std::memset(buffer, 'y', 256);
        return std::uint16_t{65535};
    };
    std::string out = Output([] { ReportStatus(1, "M."); });
    EXPECT_EQ(out, "M. (Error: " + std::string(255, 'y') + ")\n");
}

using OsTime = ProgramTest;

TEST_F(OsTime, ReadsTheOsFirstThenBuildsInTheRuntimesZone) {
    Timestamp built{};
    std::uint16_t result = OsTimeAsTimestamp(&built);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(Describe(built), "t200");
    EXPECT_EQ(calls(), (Calls{"ReadLocalDateTime()", "CurrentTimestamp()", "CurrentZone()",
                              "TimestampToFields(t100, zone -300, dst 1)", "FieldsToTimestamp()"}));
}

TEST_F(OsTime, TakesDateAndTimeOfDayFromTheOsAndZoneFromTheRuntime) {
    // The runtime's clock is already past midnight; the OS is just before it.
    script().notesFields.date = {2026, 12, 21, 2};
    script().notesFields.hour = 0;
    script().notesFields.minute = 0;
    script().notesFields.second = 1;
    script().notesFields.fraction = 57;
    script().osTime = {2026, 12, 20, 1, 23, 59, 58};
    Timestamp built{};
    OsTimeAsTimestamp(&built);

    ASSERT_EQ(script().fieldsToTimestamp.size(), 1u);
    const TimeFields& f = script().fieldsToTimestamp[0];
    EXPECT_EQ(f.date.year, 2026);
    EXPECT_EQ(f.date.month, 12);
    EXPECT_EQ(f.date.day, 20);
    EXPECT_EQ(f.date.weekday, 1);
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 59);
    EXPECT_EQ(f.second, 58);
    EXPECT_EQ(f.fraction, 0);
    EXPECT_EQ(f.zone, -300);
    EXPECT_EQ(f.dst, 1);
    EXPECT_EQ(Describe(f.timestamp), "t100");  // the runtime's own time, until it is rebuilt
}

TEST_F(OsTime, EachCallRefillsTheRecord) {
    Timestamp built{};
    script().osTime = {2026, 1, 2, 6, 3, 4, 5};
    OsTimeAsTimestamp(&built);
    script().zone = 60;
    script().dst = 0;
    script().osTime = {2027, 6, 7, 2, 8, 9, 10};
    OsTimeAsTimestamp(&built);

    const TimeFields& f = script().fieldsToTimestamp.at(1);
    EXPECT_EQ(f.date.year, 2027);
    EXPECT_EQ(f.date.day, 7);
    EXPECT_EQ(f.hour, 8);
    EXPECT_EQ(f.second, 10);
    EXPECT_EQ(f.zone, 60);
    EXPECT_EQ(f.dst, 0);
}

TEST_F(OsTime, ConversionResultIsTheResult) {
    script().results["FieldsToTimestamp"] = {0x0107};
    Timestamp built{};
    EXPECT_EQ(OsTimeAsTimestamp(&built), 0x0107);
}

TEST_F(OsTime, UnreadableOsTimeFailsBeforeAnyRuntimeCall) {
    script().osTimeReadable = false;
    Timestamp built{};
    EXPECT_NE(OsTimeAsTimestamp(&built), 0);
    EXPECT_EQ(calls(), (Calls{"ReadLocalDateTime()"}));
}

using Display = ProgramTest;

TEST_F(Display, PrintsTheNotesTimeThenTheOsTime) {
    std::string out = Output(DisplayTimes);
    EXPECT_EQ(out, kDisplayed);
    EXPECT_EQ(calls(), (Calls{"CurrentTimestamp()", "TimestampToText(null, null, t100, 80)", "ReadLocalDateTime()",
                              "CurrentTimestamp()", "CurrentZone()", "TimestampToFields(t100, zone -300, dst 1)",
                              "FieldsToTimestamp()", "TimestampToText(null, null, t200, 80)"}));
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
    EXPECT_EQ(Output(DisplayTimes), GetParam().printed);
}

std::uint16_t NoText(Status, char* buffer, std::uint16_t) {
    buffer[0] = '\0';
    return 0;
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
        DisplayCase{"OsTimeNotConverted", [](Script& s) { s.results["TimestampToText"] = {0, 0x0222}; },
                    "Notes time is:  time t100\nError converting OS Time. (Error: text of 0x0222)\n"}),
    CaseName());

TEST_F(Display, TimeTextIsCutToItsBuffer) {
    script().timestampToText = [](const Timestamp&, char* buffer, std::uint16_t capacity, std::uint16_t* length) {
        std::memset(buffer, 'z', capacity);
        *length = 65535;
        return Status{0};
    };
    std::string z80(80, 'z');
    EXPECT_EQ(Output(DisplayTimes), "Notes time is:  " + z80 + "\nOS time is:     " + z80 + "\n");
}

using SetTime = ProgramTest;

TEST_F(SetTime, SetsTheClockToTheOsTimeAndReleasesTheLibrary) {
    std::string out = Output(SetNotesTime);
    EXPECT_EQ(out, kSet);
    EXPECT_EQ(calls(), (Calls{"OpenLibrary(nnotes.dll)", "FindEntryPoint(nnotes, OSSetCurrentDateTime)",
                              "ReadLocalDateTime()", "CurrentTimestamp()", "CurrentZone()",
                              "TimestampToFields(t100, zone -300, dst 1)", "FieldsToTimestamp()",
                              "TimestampToText(null, null, t200, 80)", "OSSetCurrentDateTime(t200)",
                              "CloseLibrary(nnotes)"}));
}

struct SetCase {
    const char* name;
    std::function<void(Script&)> arrange;
    std::string printed;
    bool setCalled;
    bool released;
};

class SetFailure : public ProgramTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetFailure, IsReportedAndTheLibraryReleased) {
    const SetCase& c = GetParam();
    c.arrange(script());
    EXPECT_EQ(Output(SetNotesTime), c.printed);
    EXPECT_EQ(!script().setTimes.empty(), c.setCalled);
    EXPECT_EQ(calls().back() == "CloseLibrary(nnotes)", c.released);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SetFailure,
    ::testing::Values(
        SetCase{"LibraryMissing", [](Script& s) { s.libraryLoads = false; }, "Error: Set Time function not found\n",
                false, false},
        SetCase{"EntryPointMissing", [](Script& s) { s.hasSetEntry = false; },
                "Error: Set Time function not found\n", false, true},
        SetCase{"OsTimeNotBuilt", [](Script& s) { s.results["FieldsToTimestamp"] = {1}; },
                "Error getting OS time.\n", false, true},
        SetCase{"OsTimeUnreadable", [](Script& s) { s.osTimeReadable = false; }, "Error getting OS time.\n", false,
                true},
        SetCase{"SetFails", [](Script& s) { s.results["OSSetCurrentDateTime"] = {0x4333}; },
                "Error setting Notes time. (Error: text of 0x0333)\n", true, true},
        SetCase{"SetFailsNoText",
                [](Script& s) {
                    s.results["OSSetCurrentDateTime"] = {0x3FFF};
                    s.statusText = NoText;
                },
                "Error setting Notes time. (Error: status 0x3FFF)\n", true, true},
        // The set goes ahead without a text, and says so rather than show an unconverted buffer.
        SetCase{"TextNotMade", [](Script& s) { s.results["TimestampToText"] = {0x0444}; },
                std::string("Notes time successfully set to ") + kTimeTextUnavailable + "\n", true, true}),
    CaseName());

}  // namespace

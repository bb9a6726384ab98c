// The clock actions and what they share: status messages, the OS time as a
// Notes timestamp, the display and the set.
#include <cstring>
#include <ctime>

#include "clock/display.h"
#include "clock/os_time.h"
#include "clock/set_time.h"
#include "clock/status_messages.h"
#include "clock/next_second.h"
#include "platform/platform.h"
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

TEST_F(StatusMessages, AnEmptyTextIsNoText) {
    script().statusText = [](Status, char* buffer, std::uint16_t) {
        buffer[0] = '\0';
        return std::uint16_t{12};
    };
    EXPECT_EQ(Output([] { ReportStatus(0x0042, "M."); }), "M. (Error: status 0x0042)\n");
}

// The runtime has no failure's text for code 0: the whole status is shown.
TEST_F(StatusMessages, AStatusWithoutCodeBitsIsShownWhole) {
    std::string out = Output([] {
        ReportStatus(0x4000, "A.");
        ReportStatus(0x8000, "B.");
        ReportStatus(0xC000, "C.");
    });
    EXPECT_EQ(out, "A. (Error: status 0x4000)\nB. (Error: status 0x8000)\nC. (Error: status 0xC000)\n");
    EXPECT_EQ(calls(), Calls{});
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
    script().osTime = {2026, 12, 20, 23, 59, 58};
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
    script().notesFields.date = {2026, 1, 2, 6};
    script().notesFields.hour = 3;
    script().osTime = {2026, 1, 2, 3, 4, 5};
    OsTimeAsTimestamp(&built);
    script().zone = 60;
    script().dst = 0;
    script().notesFields.date = {2027, 6, 7, 2};
    script().notesFields.hour = 8;
    script().osTime = {2027, 6, 7, 8, 9, 10};
    OsTimeAsTimestamp(&built);

    const TimeFields& f = script().fieldsToTimestamp.at(1);
    EXPECT_EQ(f.date.year, 2027);
    EXPECT_EQ(f.date.day, 7);
    EXPECT_EQ(f.hour, 8);
    EXPECT_EQ(f.second, 10);
    EXPECT_EQ(f.zone, 60);
    EXPECT_EQ(f.dst, 0);
}

// The OS date is written only where the runtime's own date reads as year,
// month, day and weekday (1 = Sunday), on the OS date or a day from it, and
// no other layout could take those ints for another nearby date; elsewhere
// the runtime's date stays.
struct DateOrderCase {
    const char* name;
    CalendarDate runtimeDate;
    LocalDateTime osTime;
    bool osDateWritten;
};

class DateOrder : public ProgramTest, public ::testing::WithParamInterface<DateOrderCase> {};

TEST_P(DateOrder, DecidesWhoseDateIsUsed) {
    const DateOrderCase& c = GetParam();
    script().notesFields.date = c.runtimeDate;
    script().notesFields.hour = 0;
    script().notesFields.minute = 0;
    script().notesFields.second = 1;
    script().osTime = c.osTime;
    Timestamp built{};
    ASSERT_EQ(OsTimeAsTimestamp(&built), c.osDateWritten ? 0 : kOsTimeOnAnotherDate);
    if (!c.osDateWritten) return;

    const TimeFields& f = script().fieldsToTimestamp.at(0);
    std::tm noon{};
    noon.tm_year = c.osTime.year - 1900;
    noon.tm_mon = c.osTime.month - 1;
    noon.tm_mday = c.osTime.day;
    noon.tm_hour = 12;
    const std::time_t moment = timegm(&noon);
    gmtime_r(&moment, &noon);
    CalendarDate expected{c.osTime.year, c.osTime.month, c.osTime.day, noon.tm_wday + 1};
    EXPECT_EQ(std::memcmp(&f.date, &expected, sizeof expected), 0)
        << f.date.year << " " << f.date.month << " " << f.date.day << " " << f.date.weekday;
    EXPECT_EQ(f.hour, 23);
    EXPECT_EQ(f.minute, 59);
    EXPECT_EQ(f.second, 58);
    EXPECT_EQ(f.fraction, 0);
}

// The Notes clock is just past midnight, the OS clock just before it: a
// pairing of the runtime's date with the OS time of day would be a day off.
constexpr LocalDateTime kBeforeMidnight{2026, 12, 20, 23, 59, 58};

INSTANTIATE_TEST_SUITE_P(
    Runtimes, DateOrder,
    ::testing::Values(DateOrderCase{"OursTheDayAfter", {2026, 12, 21, 2}, kBeforeMidnight, true},
                      DateOrderCase{"OursTheDayBefore", {2026, 12, 19, 7}, kBeforeMidnight, true},
                      DateOrderCase{"OursTwoDaysAfter", {2026, 12, 22, 3}, kBeforeMidnight, false},
                      // Read with months from 0 and weekday 0 = Sunday, it is 2024-03-29.
                      DateOrderCase{"LeapDayThatIsMarchToAnother", {2024, 2, 29, 5}, {2024, 2, 28, 23, 59, 58},
                                    false},
                      DateOrderCase{"DayMonthYearSundayZero", {21, 12, 2026, 1}, kBeforeMidnight, false},
                      DateOrderCase{"MonthDayYear", {12, 21, 2026, 2}, kBeforeMidnight, false},
                      DateOrderCase{"YearsFrom2000", {26, 12, 21, 2}, kBeforeMidnight, false},
                      DateOrderCase{"WeekdayCountedFromZero", {2026, 12, 21, 1}, kBeforeMidnight, false},
                      DateOrderCase{"WeekdayCountedFromMonday", {2026, 12, 21, 1}, kBeforeMidnight, false},
                      DateOrderCase{"NoSuchDay", {2026, 2, 29, 1}, {2026, 2, 28, 23, 59, 58}, false},
                      DateOrderCase{"MonthThirteen", {2026, 13, 1, 1}, kBeforeMidnight, false},
                      DateOrderCase{"YearZero", {0, 1, 1, 1}, kBeforeMidnight, false},
                      DateOrderCase{"Unfilled", {0, 0, 0, 0}, kBeforeMidnight, false}),
    CaseName());

// With the runtime's date kept, the OS time of day is paired with it only
// while the two times of day are at most 12 hours apart.
struct TimeOfDayCase {
    const char* name;
    int notesHour, notesMinute, notesSecond;
    int osHour, osMinute, osSecond;
    bool built;
};

class TimeOfDayApart : public ProgramTest, public ::testing::WithParamInterface<TimeOfDayCase> {};

TEST_P(TimeOfDayApart, RefusesAPairingNearlyADayOff) {
    const TimeOfDayCase& c = GetParam();
    script().notesFields.date = {20, 12, 2026, 0};  // day, month, year, weekday from 0
    script().notesFields.hour = c.notesHour;
    script().notesFields.minute = c.notesMinute;
    script().notesFields.second = c.notesSecond;
    script().osTime = {2026, 12, 20, c.osHour, c.osMinute, c.osSecond};
    Timestamp built{};
    std::uint16_t result = OsTimeAsTimestamp(&built);

    if (c.built) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(script().fieldsToTimestamp.size(), 1u);
    } else {
        EXPECT_EQ(result, kOsTimeOnAnotherDate);
        EXPECT_EQ(calls(), (Calls{"ReadLocalDateTime()", "CurrentTimestamp()", "CurrentZone()",
                                  "TimestampToFields(t100, zone -300, dst 1)"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, TimeOfDayApart,
    ::testing::Values(TimeOfDayCase{"SameMoment", 23, 59, 57, 23, 59, 58, true},
                      TimeOfDayCase{"NotesAnHourAhead", 13, 0, 0, 12, 0, 0, true},
                      TimeOfDayCase{"NotesPastMidnight", 0, 0, 1, 23, 59, 58, false},
                      TimeOfDayCase{"OsPastMidnight", 23, 59, 59, 0, 0, 2, false},
                      TimeOfDayCase{"TwelveHoursApart", 0, 0, 0, 12, 0, 0, true},
                      TimeOfDayCase{"JustOverTwelveHours", 0, 0, 0, 12, 0, 1, false},
                      TimeOfDayCase{"JustOverTwelveHoursTheOtherWay", 12, 0, 1, 0, 0, 0, false}),
    CaseName());

TEST_F(OsTime, LeapSecondIsReadAsTheLastSecondOfItsMinute) {
    script().osTime = {2016, 12, 31, 23, 59, 60};  // as a zone that counts leap seconds names it
    script().notesFields.date = {2016, 12, 31, 7};
    Timestamp built{};
    EXPECT_EQ(OsTimeAsTimestamp(&built), 0);
    EXPECT_EQ(script().fieldsToTimestamp.at(0).second, 59);
    EXPECT_EQ(script().fieldsToTimestamp.at(0).minute, 59);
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
    // The wait for the OS clock's next second comes between the lookup and the reading.
    EXPECT_EQ(calls(), (Calls{"OpenLibrary(nnotes.dll)", "FindEntryPoint(nnotes, OSSetCurrentDateTime)",
                              "ReadOsClock()", "SleepAtMost(750000000)", "ReadOsClock()", "ReadLocalDateTime()", "CurrentTimestamp()", "CurrentZone()",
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
    bool waited;
};

class SetFailure : public ProgramTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetFailure, IsReportedAndTheLibraryReleased) {
    const SetCase& c = GetParam();
    c.arrange(script());
    EXPECT_EQ(Output(SetNotesTime), c.printed);
    EXPECT_EQ(!script().setTimes.empty(), c.setCalled);
    EXPECT_EQ(calls().back() == "CloseLibrary(nnotes)", c.released);
    EXPECT_EQ(!script().sleeps.empty(), c.waited);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SetFailure,
    ::testing::Values(
        SetCase{"LibraryMissing", [](Script& s) { s.libraryLoads = false; }, "Error: Set Time function not found\n",
                false, false, false},
        SetCase{"EntryPointMissing", [](Script& s) { s.hasSetEntry = false; },
                "Error: Set Time function not found\n", false, true, false},
        SetCase{"OsTimeNotBuilt", [](Script& s) { s.results["FieldsToTimestamp"] = {1}; },
                "Error getting OS time.\n", false, true, true},
        SetCase{"OsTimeUnreadable", [](Script& s) { s.osTimeReadable = false; }, "Error getting OS time.\n", false,
                true, false},
        SetCase{"OsTimeOnAnotherDate",
                [](Script& s) {
                    s.notesFields.date = {21, 12, 2026, 1};  // day, month, year; just past midnight
                    s.notesFields.hour = 0;
                },
                "Error getting OS time.\n", false, true, true},
        SetCase{"SetFails", [](Script& s) { s.results["OSSetCurrentDateTime"] = {0x4333}; },
                "Error setting Notes time. (Error: text of 0x0333)\n", true, true, true},
        SetCase{"SetFailsNoText",
                [](Script& s) {
                    s.results["OSSetCurrentDateTime"] = {0x3FFF};
                    s.statusText = NoText;
                },
                "Error setting Notes time. (Error: status 0x3FFF)\n", true, true, true},
        // The set goes ahead without a text, and says so rather than show an unconverted buffer.
        SetCase{"TextNotMade", [](Script& s) { s.results["TimestampToText"] = {0x0444}; },
                std::string("Notes time successfully set to ") + kTimeTextUnavailable + "\n", true, true, true}),
    CaseName());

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

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMs = 1000000;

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
                      WaitCase{"StepsBackInsideItsSecond", 250 * kMs, -900 * kMs, {750 * kMs, 300 * kMs}, false}),
    CaseName());

TEST_F(ProgramTest, WaitWithoutAClockReturnsAtOnce) {
    script().osTimeReadable = false;
    WaitForNextSecond();
    EXPECT_EQ(calls(), (Calls{"ReadOsClock()"}));
}

}  // namespace

// The clock actions and what they share: status messages, the OS time as a
// Notes timestamp, the display and the set.
#include <algorithm>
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

using OsTime = ProgramTest;

// An OS reading in a zone at UTC.
LocalDateTime Os(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return {year, month, day, hour, minute, second, static_cast<std::int64_t>(timegm(&t)), 0};
}

TEST_F(OsTime, ReadsTheOsFirstThenBuildsInTheRuntimesZone) {
    Timestamp built{};
    std::uint16_t result = OsTimeAsTimestamp(&built, nullptr);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(Describe(built), "t200");
    // The OS first, so that the runtime's calls cannot age the reading; its
    // own time broken down in its own zone, then built.
    EXPECT_EQ(calls().front(), "ReadLocalDateTime()");
    EXPECT_TRUE(InOrder(calls(), {"CurrentZone()", "TimestampToFields(t100, zone -300, dst 1)", "FieldsToTimestamp()"}));
}

// Date, zone and dst go back exactly as the runtime gave them; the time of
// day is the OS's, with no fraction.
TEST_F(OsTime, WritesOnlyTheTimeOfDay) {
    script().notesFields.fraction = 57;
    Timestamp built{};
    ASSERT_EQ(OsTimeAsTimestamp(&built, nullptr), 0);

    const TimeFields& given = script().timestampToFields.at(0);
    const TimeFields& taken = script().fieldsToTimestamp.at(0);
    EXPECT_EQ(std::memcmp(&taken.date, &given.date, sizeof given.date), 0);
    EXPECT_EQ(taken.zone, -300);
    EXPECT_EQ(taken.dst, 1);
    EXPECT_EQ(taken.hour, 23);
    EXPECT_EQ(taken.minute, 59);
    EXPECT_EQ(taken.second, 58);
    EXPECT_EQ(taken.fraction, 0);
    EXPECT_EQ(Describe(taken.timestamp), "t100");  // the runtime's own time, until it is rebuilt
}

// Whether the two clocks are paired, by the date the runtime breaks its time
// into and the two times of day; and, when they are on different dates, how
// long until both have passed the midnight between them, when that is a
// minute at most.
struct ClocksCase {
    const char* name;
    CalendarDate notesDate;
    int notesHour, notesMinute, notesSecond;
    LocalDateTime os;
    std::uint16_t result;
    std::int32_t secondsToOneDate;
};

class Clocks : public ProgramTest, public ::testing::WithParamInterface<ClocksCase> {};

TEST_P(Clocks, ArePairedOnlyOnOneDate) {
    const ClocksCase& c = GetParam();
    script().notesFields.date = c.notesDate;
    script().notesFields.hour = c.notesHour;
    script().notesFields.minute = c.notesMinute;
    script().notesFields.second = c.notesSecond;
    script().osTime = c.os;
    Timestamp built{};
    OsTimeBuild build{};
    build.secondsToOneDate = -1;
    EXPECT_EQ(OsTimeAsTimestamp(&built, &build), c.result);
    EXPECT_EQ(build.secondsToOneDate, c.secondsToOneDate);
    if (c.result != 0) {
        EXPECT_TRUE(script().fieldsToTimestamp.empty());
        return;
    }
    const TimeFields& taken = script().fieldsToTimestamp.at(0);
    EXPECT_EQ(std::memcmp(&taken.date, &c.notesDate, sizeof c.notesDate), 0);
    EXPECT_EQ(taken.hour * 3600 + taken.minute * 60 + taken.second, c.os.hour * 3600 + c.os.minute * 60 + c.os.second);
}

// 2026-12-20 is a Sunday (weekday 1).
constexpr CalendarDate kDec19{2026, 12, 19, 7}, kDec20{2026, 12, 20, 1}, kDec21{2026, 12, 21, 2};
// The same days as a runtime may keep them that counts day, month, year and weekday from 0.
constexpr CalendarDate kDayFirstDec20{20, 12, 2026, 0}, kDayFirstDec21{21, 12, 2026, 1};

INSTANTIATE_TEST_SUITE_P(
    Skews, Clocks,
    ::testing::Values(
        ClocksCase{"SameMoment", kDec20, 23, 59, 57, Os(2026, 12, 20, 23, 59, 58), 0, 0},
        ClocksCase{"ElevenHoursFiftyNineAhead", kDec20, 23, 59, 0, Os(2026, 12, 20, 12, 0, 0), 0, 0},
        ClocksCase{"ElevenHoursFiftyNineBehind", kDec20, 0, 1, 0, Os(2026, 12, 20, 12, 0, 0), 0, 0},
        ClocksCase{"TwelveHoursAhead", kDec21, 0, 0, 0, Os(2026, 12, 20, 12, 0, 0), kOsTimeOnAnotherDate, 0},
        ClocksCase{"TwelveHoursBehind", kDec19, 18, 0, 0, Os(2026, 12, 20, 6, 0, 0), kOsTimeOnAnotherDate, 0},
        // Seen by the times of day alone, these would look 11 hours apart.
        ClocksCase{"ThirteenHoursAhead", kDec21, 1, 0, 0, Os(2026, 12, 20, 12, 0, 0), kOsTimeOnAnotherDate, 0},
        ClocksCase{"ThirteenHoursBehind", kDec19, 23, 0, 0, Os(2026, 12, 20, 12, 0, 0), kOsTimeOnAnotherDate, 0},
        ClocksCase{"ADayAhead", kDec21, 12, 0, 0, Os(2026, 12, 20, 12, 0, 0), kOsTimeOnAnotherDate, 0},
        ClocksCase{"ADayBehind", kDec19, 12, 0, 0, Os(2026, 12, 20, 12, 0, 0), kOsTimeOnAnotherDate, 0},
        ClocksCase{"AcrossMidnightAhead", kDec21, 0, 0, 3, Os(2026, 12, 20, 23, 59, 58), kOsTimeOnAnotherDate, 2},
        ClocksCase{"AcrossMidnightBehind", kDec20, 23, 59, 57, Os(2026, 12, 21, 0, 0, 2), kOsTimeOnAnotherDate, 3},
        ClocksCase{"AMinuteFromMidnight", kDec21, 0, 0, 30, Os(2026, 12, 20, 23, 59, 0), kOsTimeOnAnotherDate, 60},
        ClocksCase{"OverAMinuteFromMidnight", kDec21, 0, 0, 30, Os(2026, 12, 20, 23, 58, 59), kOsTimeOnAnotherDate,
                   0},
        ClocksCase{"AcrossMidnightByAnHour", kDec21, 0, 30, 0, Os(2026, 12, 20, 23, 30, 0), kOsTimeOnAnotherDate, 0},
        // Midnight would bring both to the next date, still a day apart.
        ClocksCase{"BothBeforeMidnightADayApart", kDec21, 23, 59, 50, Os(2026, 12, 20, 23, 59, 40),
                   kOsTimeOnAnotherDate, 0},
        // A weekday that is not the date's is no date the program can read.
        ClocksCase{"NotItsWeekday", {2026, 12, 20, 2}, 23, 59, 57, Os(2026, 12, 20, 23, 59, 58), 0, 0},
        // A date the program cannot read: only the times of day tell, and
        // only within three hours either way along the day.
        ClocksCase{"DayFirstSameMoment", kDayFirstDec20, 23, 59, 57, Os(2026, 12, 20, 23, 59, 58), 0, 0},
        ClocksCase{"DayFirstAnHourAhead", kDayFirstDec20, 13, 0, 0, Os(2026, 12, 20, 12, 0, 0), 0, 0},
        ClocksCase{"DayFirstJustUnderTheBoundBehind", kDayFirstDec20, 9, 0, 1, Os(2026, 12, 20, 12, 0, 0), 0, 0},
        ClocksCase{"DayFirstTheBoundAhead", kDayFirstDec20, 15, 0, 0, Os(2026, 12, 20, 12, 0, 0),
                   kOsTimeTooFarApart, 0},
        ClocksCase{"DayFirstThirteenHoursAhead", kDayFirstDec21, 1, 0, 0, Os(2026, 12, 20, 12, 0, 0),
                   kOsTimeTooFarApart, 0},
        ClocksCase{"DayFirstEighteenHoursBehind", kDayFirstDec20, 3, 0, 0, Os(2026, 12, 20, 21, 0, 0),
                   kOsTimeTooFarApart, 0},
        ClocksCase{"DayFirstTwentyHoursAhead", kDayFirstDec21, 8, 0, 0, Os(2026, 12, 20, 12, 0, 0),
                   kOsTimeTooFarApart, 0},
        // Round the clock within the bound: either side of a midnight.
        ClocksCase{"DayFirstAcrossMidnight", kDayFirstDec21, 0, 0, 3, Os(2026, 12, 20, 23, 59, 58),
                   kOsTimeOnAnotherDate, 2},
        ClocksCase{"DayFirstAnHourAcrossMidnight", kDayFirstDec21, 0, 30, 0, Os(2026, 12, 20, 23, 30, 0),
                   kOsTimeOnAnotherDate, 0},
        ClocksCase{"DayFirstAnHourBackAcrossMidnight", kDayFirstDec20, 23, 30, 0, Os(2026, 12, 21, 0, 30, 0),
                   kOsTimeOnAnotherDate, 0},
        // The limit of a date that cannot be read: a whole day does not show.
        ClocksCase{"DayFirstADayAheadDoesNotShow", kDayFirstDec21, 12, 0, 0, Os(2026, 12, 20, 12, 0, 0), 0, 0},
        // Years in two digits, or from 2000, read as a date 2000 years back
        // with the same weekdays: the OS date in every other part is it.
        ClocksCase{"TwoDigitYearOnTheOsDate", {26, 12, 20, 1}, 12, 0, 0, Os(2026, 12, 20, 12, 0, 0), 0, 0},
        ClocksCase{"TwoDigitYearADayAhead", {26, 12, 21, 2}, 12, 0, 0, Os(2026, 12, 20, 12, 0, 0),
                   kOsTimeOnAnotherDate, 0},
        ClocksCase{"TwoDigitYearOfAnotherCentury", {26, 12, 20, 1}, 12, 0, 0, Os(2126, 12, 20, 12, 0, 0),
                   kOsTimeOnAnotherDate, 0},
        ClocksCase{"TwoDigitYearWrongWeekday", {26, 12, 20, 2}, 12, 0, 0, Os(2026, 12, 20, 12, 0, 0), 0, 0}),
    CaseName());

// The hour (or half hour) a zone goes back is shown twice, and the fields
// handed to the runtime could mean either moment: no time is built then. The
// OS's zone changes its offset from `before` to `after` at `change`; the OS
// clock is read at `read`. (The OS's fields are the script's, which the
// check does not look at: it asks the zone about the moment read.)
struct ZoneChangeCase {
    const char* name;
    std::int64_t change, before, after;
    std::int64_t read;
    std::uint16_t result;
};

class ZoneChange : public ProgramTest, public ::testing::WithParamInterface<ZoneChangeCase> {};

TEST_P(ZoneChange, RefusesATimeShownTwice) {
    const ZoneChangeCase& c = GetParam();
    script().utcOffset = [c](std::int64_t moment) { return moment < c.change ? c.before : c.after; };
    script().osTime.utcSeconds = c.read;
    Timestamp built{};
    EXPECT_EQ(OsTimeAsTimestamp(&built, nullptr), c.result);
    if (c.result != 0) {
        EXPECT_EQ(calls(), Calls{"ReadLocalDateTime()"});  // before any runtime call
    }
}

// The changes of 2027: Berlin goes back from 03:00 CEST to 02:00 CET on
// 31 October, New York from 02:00 EDT to 01:00 EST on 7 November, Lord Howe
// by half an hour from 02:00 to 01:30 on 4 April; Berlin goes forward from
// 02:00 to 03:00 on 28 March.
constexpr std::int64_t kBerlinBack = 1824944400, kNewYorkBack = 1825567200, kLordHoweBack = 1806764400,
                       kBerlinForward = 1806195600;

INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneChange,
    ::testing::Values(
        ZoneChangeCase{"BerlinFirstPass", kBerlinBack, 7200, 3600, kBerlinBack - 1800, kOsTimeShownTwice},
        ZoneChangeCase{"BerlinSecondPass", kBerlinBack, 7200, 3600, kBerlinBack + 1800, kOsTimeShownTwice},
        ZoneChangeCase{"BerlinFirstRepeatedSecond", kBerlinBack, 7200, 3600, kBerlinBack - 3600, kOsTimeShownTwice},
        ZoneChangeCase{"BerlinLastRepeatedSecond", kBerlinBack, 7200, 3600, kBerlinBack + 3599, kOsTimeShownTwice},
        ZoneChangeCase{"BerlinBeforeTheRepeat", kBerlinBack, 7200, 3600, kBerlinBack - 3601, 0},
        ZoneChangeCase{"BerlinAfterTheRepeat", kBerlinBack, 7200, 3600, kBerlinBack + 3600, 0},
        ZoneChangeCase{"NewYorkFirstPass", kNewYorkBack, -14400, -18000, kNewYorkBack - 1800, kOsTimeShownTwice},
        ZoneChangeCase{"NewYorkSecondPass", kNewYorkBack, -14400, -18000, kNewYorkBack + 1800, kOsTimeShownTwice},
        ZoneChangeCase{"LordHoweFirstPass", kLordHoweBack, 39600, 37800, kLordHoweBack - 900, kOsTimeShownTwice},
        ZoneChangeCase{"LordHoweSecondPass", kLordHoweBack, 39600, 37800, kLordHoweBack + 900, kOsTimeShownTwice},
        ZoneChangeCase{"LordHoweBeforeTheRepeat", kLordHoweBack, 39600, 37800, kLordHoweBack - 1801, 0},
        ZoneChangeCase{"LordHoweAfterTheRepeat", kLordHoweBack, 39600, 37800, kLordHoweBack + 1800, 0},
        ZoneChangeCase{"SpringGapBefore", kBerlinForward, 3600, 7200, kBerlinForward - 1, 0},
        ZoneChangeCase{"SpringGapAfter", kBerlinForward, 3600, 7200, kBerlinForward, 0},
        ZoneChangeCase{"SpringGapHourAfter", kBerlinForward, 3600, 7200, kBerlinForward + 3599, 0}),
    CaseName());

// A runtime that does not fill what TimestampToFields is to fill: the
// record holds nothing from before, and no time is built.
struct UnfilledCase {
    const char* name;
    std::function<void(TimeFields*)> fill;
};

class Unfilled : public ProgramTest, public ::testing::WithParamInterface<UnfilledCase> {};

TEST_P(Unfilled, BuildsNoTime) {
    Timestamp built{};
    ASSERT_EQ(OsTimeAsTimestamp(&built, nullptr), 0);  // a full record first, for a runtime to leave behind
    script().fillFields = GetParam().fill;
    EXPECT_EQ(OsTimeAsTimestamp(&built, nullptr), kOsTimeNotBrokenDown);
    EXPECT_EQ(script().fieldsToTimestamp.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Runtimes, Unfilled,
    ::testing::Values(UnfilledCase{"Nothing", [](TimeFields*) {}},
                      UnfilledCase{"OnlyTheDate", [](TimeFields* f) { f->date = {2026, 12, 20, 1}; }},
                      UnfilledCase{"AllButTheFraction",
                                   [](TimeFields* f) {
                                       f->date = {2026, 12, 20, 1};
                                       f->hour = 23;
                                       f->minute = 59;
                                       f->second = 57;
                                   }}),
    CaseName());

TEST_F(OsTime, LeapSecondIsReadAsTheLastSecondOfItsMinute) {
    script().osTime = Os(2016, 12, 31, 23, 59, 59);
    script().osTime.second = 60;  // as a zone that counts leap seconds names it
    script().notesFields.date = {2016, 12, 31, 7};
    Timestamp built{};
    EXPECT_EQ(OsTimeAsTimestamp(&built, nullptr), 0);
    EXPECT_EQ(script().fieldsToTimestamp.at(0).second, 59);
    EXPECT_EQ(script().fieldsToTimestamp.at(0).minute, 59);
}

// Whatever the runtime's result, it is one thing to the program: the
// conversion was refused. (A result of 4 is not the clocks on other dates.)
TEST_F(OsTime, ARefusedConversionIsOneResult) {
    for (int refusal : {0x0107, int{kOsTimeOnAnotherDate}, 0xFFFF}) {
        script().results["FieldsToTimestamp"] = {refusal};
        Timestamp built{};
        EXPECT_EQ(OsTimeAsTimestamp(&built, nullptr), kOsTimeNotConverted);
    }
}

TEST_F(OsTime, UnreadableOsTimeFailsBeforeAnyRuntimeCall) {
    script().osTimeReadable = false;
    Timestamp built{};
    EXPECT_EQ(OsTimeAsTimestamp(&built, nullptr), kOsTimeUnreadable);
    EXPECT_EQ(calls(), (Calls{"ReadLocalDateTime()"}));
}

TEST_F(OsTime, EachFailureIsSaidInItsOwnWords) {
    std::string out = Output([] {
        for (OsTimeResult result : {kOsTimeUnreadable, kOsTimeNotConverted, kOsTimeNotBrokenDown,
                                     kOsTimeOnAnotherDate, kOsTimeShownTwice, kOsTimeTooFarApart,
                                     kOsTimeBuiltWrong})
            ReportOsTimeFailure(result);
    });
    EXPECT_EQ(out,
              "Error getting OS time.\n"
              "Error getting OS time.\n"
              "Error getting OS time. (Error: the Notes runtime did not break its time down)\n"
              "Error getting OS time. (Error: the Notes clock and the OS clock are on different dates)\n"
              "Error getting OS time. (Error: the OS clock shows this time of day twice today, as its zone goes "
              "back)\n"
              "Error getting OS time. (Error: the Notes clock and the OS clock are too far apart to tell which date "
              "the Notes clock is on)\n"
              "Error getting OS time. (Error: the Notes runtime built another time than the one it was given)\n");
}

using Display = ProgramTest;

TEST_F(Display, PrintsTheNotesTimeThenTheOsTime) {
    std::string out = Output(DisplayTimes);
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
        DisplayCase{"ClocksOnDifferentDates", [](Script& s) { s.notesFields.date = {2026, 12, 21, 2}; },
                    "Notes time is:  time t100\nError getting OS time. (Error: the Notes clock and the OS clock are "
                    "on different dates)\n"},
        DisplayCase{"OsTimeNotConverted", [](Script& s) { s.results["TimestampToText"] = {0, 0x0222}; },
                    "Notes time is:  time t100\nError converting OS Time. (Error: text of 0x0222)\n"}),
    CaseName());

using SetTime = ProgramTest;

constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMs = 1000000;
constexpr const char kOnDifferentDates[] =
    "Error getting OS time. (Error: the Notes clock and the OS clock are on different dates)\n";

TEST_F(SetTime, SetsTheClockToTheOsTimeAndReleasesTheLibrary) {
    std::string out = Output(SetNotesTime);
    EXPECT_EQ(out, kSet);
    // The entry point is found before the wait for the OS clock's next
    // second, which comes before the reading; the text after the set; the
    // library is freed last.
    EXPECT_TRUE(InOrder(calls(), {"FindEntryPoint(nnotes, OSSetCurrentDateTime)", "SleepAtMost(750000000)",
                                  "ReadLocalDateTime()", "OSSetCurrentDateTime(t200)",
                                  "TimestampToText(null, null, t200, 80)"}));
    EXPECT_EQ(calls().back(), "CloseLibrary(nnotes)");
}

// Fills a broken-down time in as the script's OS time of day, on a date.
void AtTheOsTime(TimeFields* f, const CalendarDate& date) {
    f->date = date;
    f->hour = 23;
    f->minute = 59;
    f->second = 58;
    f->fraction = 0;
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
        // Past midnight by an hour: too far to wait for.
        SetCase{"OsTimeOnAnotherDate",
                [](Script& s) {
                    s.notesFields.date = {2026, 12, 21, 2};
                    s.notesFields.hour = 0;
                },
                kOnDifferentDates, false, true, true},
        SetCase{"OsTimeShownTwice", [](Script& s) {
                    // The zone went back half an hour ago.
                    s.utcOffset = [&s](std::int64_t moment) { return moment < s.osTime.utcSeconds - 1800 ? 7200 : 3600; };
                },
                "Error getting OS time. (Error: the OS clock shows this time of day twice today, as its zone goes "
                "back)\n", false, true, true},
        // A time built that is not the one asked for is never set.
        SetCase{"BuiltTimeIsAnother",
                [](Script& s) {
                    s.makeTimestamp = [&s](TimeFields* f) {
                        f->timestamp = s.notesTime;  // the time of day ignored
                        return std::uint16_t{0};
                    };
                },
                "Error getting OS time. (Error: the Notes runtime built another time than the one it was given)\n",
                false, true, true},
        // The OS time is over 50 ms old by the set, twice.
        SetCase{"BuiltTooSlowlyTwice", [](Script& s) { s.takes["FieldsToTimestamp"] = {51 * kMs, 251 * kMs}; },
                "Error setting Notes time. (Error: the OS time was 251 ms old by the set, over the 50 ms allowed, "
                "twice)\n", false, true, true},
        // The runtime says 0, and its clock does not read as set.
        SetCase{"SetChangesNothing", [](Script& s) { s.setSetsTheClock = false; s.notesFields.hour = 22; },
                "Error setting Notes time. (Error: the runtime reported the clock set to time t200, but it reads time "
                "t100)\n", true, true, true},
        SetCase{"SetLandsADayLater",
                [](Script& s) {
                    s.setSetsTheClock = false;
                    s.fillFields = [&s](TimeFields* f) {
                        AtTheOsTime(f, s.setTimes.empty() ? CalendarDate{2026, 12, 20, 1} : CalendarDate{2026, 12, 21, 2});
                    };
                },
                "Error setting Notes time. (Error: the runtime reported the clock set to time t200, but it reads time "
                "t100)\n", true, true, true},
        SetCase{"ReadBackNotBrokenDown",
                [](Script& s) {
                    s.fillFields = [&s](TimeFields* f) {
                        if (s.setTimes.empty()) AtTheOsTime(f, {2026, 12, 20, 1});
                    };
                },
                "Error setting Notes time. (Error: the runtime reported the clock set to time t200, but did not break "
                "its time down to show it)\n", true, true, true},
        SetCase{"ReadBackWithoutTheOsClock",
                [](Script& s) {
                    s.duringSet = [](Script& during) { during.osTimeReadable = false; };
                },
                "Error setting Notes time. (Error: the runtime reported the clock set to time t200, but the OS clock "
                "could not be read to check it)\n", true, true, true},
        // A runtime text that would begin a line of its own stays on the program's.
        SetCase{"ControlCharactersInTheTexts",
                [](Script& s) {
                    s.results["OSSetCurrentDateTime"] = {0x0333};
                    s.statusText = [](Status, char* buffer, std::uint16_t) {
                        std::strcpy(buffer, "no\r\nNotes time successfully set to now\x7f\t");
                        return std::uint16_t{42};
                    };
                },
                "Error setting Notes time. (Error: no  Notes time successfully set to now  )\n", true, true, true},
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

// A runtime slow this once (or a process stopped for a while) between the
// OS reading and the set: the time is built again on the next second.
struct SlowCase {
    const char* name;
    const char* operation;
    std::int64_t takes;
};

class SlowOnce : public ProgramTest, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowOnce, IsBuiltAgainOnTheNextSecond) {
    script().takes[GetParam().operation] = {GetParam().takes};
    EXPECT_EQ(Output(SetNotesTime), kSet);
    EXPECT_EQ(script().setTimes.size(), 1u);
    EXPECT_EQ(script().fieldsToTimestamp.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Operations, SlowOnce,
                         ::testing::Values(SlowCase{"JustOverAQuarterSecond", "FieldsToTimestamp", 251 * kMs},
                                           SlowCase{"TwoSeconds", "FieldsToTimestamp", 2 * kSecond},
                                           SlowCase{"StoppedForTwoAndAHalfSeconds", "CurrentTimestamp",
                                                    2500 * kMs},
                                           SlowCase{"BreakingDownThreeSeconds", "TimestampToFields", 3 * kSecond}),
                         CaseName());

// The age counts from the OS clock's own second: where the reading was
// into it, the time since, and on Windows the tick a reading may lag by.
struct AgeCase {
    const char* name;
    std::int64_t intoTheSecond;  // where the wait left the OS clock
    std::int64_t buildTakes;
    std::int64_t tick;
    std::size_t builds;
};

class Age : public ProgramTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(Age, OverFiftyMillisecondsIsBuiltAgain) {
    const AgeCase& c = GetParam();
    script().takes["FieldsToTimestamp"] = {c.buildTakes};
    script().osClockTick = c.tick;
    // The process stopped while it waited: the wait ends this far into the new second.
    script().duringSleep = [c, first = true](Script& s) mutable {
        if (first) s.osClock += c.intoTheSecond;
        first = false;
    };
    EXPECT_EQ(Output(SetNotesTime), kSet);
    EXPECT_EQ(script().fieldsToTimestamp.size(), c.builds);
    EXPECT_EQ(script().setTimes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Budget, Age,
    ::testing::Values(AgeCase{"FiftyMillisecondsToTheSet", 0, 50 * kMs, 0, 1},
                      AgeCase{"FiftyOneToTheSet", 0, 51 * kMs, 0, 2},
                      AgeCase{"StoppedInTheWait", 700 * kMs, 0, 0, 2},
                      AgeCase{"WindowsSevenTick", 0, 35 * kMs, 15625000, 2},
                      AgeCase{"WithinTheTick", 0, 34 * kMs, 15625000, 1}),
    CaseName());

// So that the clock read back is on the date and side of a change it was
// set on, the set is never made in the last second before either.
struct LastSecondCase {
    const char* name;
    LocalDateTime os;
    std::function<std::int64_t(std::int64_t)> offset;
    bool waitsASecondMore;
};

class LastSecond : public ProgramTest, public ::testing::WithParamInterface<LastSecondCase> {};

TEST_P(LastSecond, IsWaitedOut) {
    const LastSecondCase& c = GetParam();
    script().osTime = c.os;
    script().notesFields.date = {c.os.year, c.os.month, c.os.day, 0};
    script().notesFields.date.weekday = static_cast<std::int32_t>((c.os.utcSeconds / 86400 + 4) % 7 + 1);
    if (c.offset) script().utcOffset = c.offset;
    Output(SetNotesTime);
    const std::size_t waitsForASecond =
        std::count_if(script().sleeps.begin(), script().sleeps.end(), [](std::int64_t n) { return n <= kSecond; });
    EXPECT_EQ(waitsForASecond, c.waitsASecondMore ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LastSecond,
    ::testing::Values(LastSecondCase{"BeforeMidnight", Os(2026, 12, 20, 23, 59, 59), nullptr, true},
                      LastSecondCase{"TwoSecondsBeforeMidnight", Os(2026, 12, 20, 23, 59, 58), nullptr, false},
                      LastSecondCase{"BeforeTheZoneChanges", Os(2027, 3, 28, 0, 59, 59),
                                     [](std::int64_t m) { return m < 1806195600 ? std::int64_t{3600} : 7200; }, true},
                      LastSecondCase{"AsTheZoneChanges", Os(2027, 3, 28, 1, 0, 0),
                                     [](std::int64_t m) { return m < 1806195600 ? std::int64_t{3600} : 7200; }, false}),
    CaseName());

// The clock read back: its date ints must be the set's, its time of day
// within a second of the OS readings either side of it.
struct ReadBackCase {
    const char* name;
    int hour, minute, second;
    bool asSet;
};

class ClockReadBack : public ProgramTest, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ClockReadBack, IsAsSetWithinASecond) {
    const ReadBackCase& c = GetParam();
    script().osTime = Os(2026, 12, 20, 12, 0, 10);
    script().notesFields = {{2026, 12, 20, 1}, c.hour, c.minute, c.second, 99, 0, 0, {}};
    Timestamp read{};
    EXPECT_EQ(ReadNotesClockBack({2026, 12, 20, 1}, &read), c.asSet ? ReadBack::AsSet : ReadBack::Elsewhere);
    EXPECT_TRUE(InOrder(calls(), {"ReadLocalDateTime()", "CurrentTimestamp()", "CurrentZone()", "TimestampToFields(t100",
                                  "ReadLocalDateTime()"}));
}

INSTANTIATE_TEST_SUITE_P(Times, ClockReadBack,
                         ::testing::Values(ReadBackCase{"TheSameSecond", 12, 0, 10, true},
                                           ReadBackCase{"ASecondBehind", 12, 0, 9, true},
                                           ReadBackCase{"ASecondAhead", 12, 0, 11, true},
                                           ReadBackCase{"TwoSecondsBehind", 12, 0, 8, false},
                                           ReadBackCase{"TwoSecondsAhead", 12, 0, 12, false},
                                           ReadBackCase{"AnHourOff", 13, 0, 10, false}),
                         CaseName());

TEST_F(ClockReadBack, OnAnotherDateIsNotAsSet) {
    Timestamp read{};
    EXPECT_EQ(ReadNotesClockBack({2026, 12, 21, 2}, &read), ReadBack::Elsewhere);
    EXPECT_EQ(ReadNotesClockBack({20, 12, 2026, 0}, &read), ReadBack::Elsewhere);
}

// The text is made after the set, so a slow one cannot age the time set.
TEST_F(SetTime, ASlowTextDoesNotDelayTheSet) {
    script().takes["TimestampToText"] = {3 * kSecond};
    EXPECT_EQ(Output(SetNotesTime), kSet);
    EXPECT_EQ(script().fieldsToTimestamp.size(), 1u);
    // Not a text of the time to set before the set, only after it.
    const Calls& log = calls();
    auto set = std::find(log.begin(), log.end(), "OSSetCurrentDateTime(t200)");
    auto text = std::find(log.begin(), log.end(), "TimestampToText(null, null, t200, 80)");
    EXPECT_LT(set, text);
}

// Clocks seconds apart across midnight: the set waits until both are past
// it, reads both again, and sets the time of the new date.
TEST_F(SetTime, WaitsForBothClocksToPassMidnight) {
    script().notesFields.date = {2026, 12, 21, 2};
    script().notesFields.hour = 0;
    script().notesFields.minute = 0;
    script().notesFields.second = 3;
    script().duringSleep = [](Script& s) {
        if (s.sleeps.back() < kSecond) return;  // the wait for the next second
        s.osTime = Os(2026, 12, 21, 0, 0, 1);
        s.notesFields.second = 6;
    };
    EXPECT_EQ(Output(SetNotesTime), kSet);
    EXPECT_NE(std::find(script().sleeps.begin(), script().sleeps.end(), 2 * kSecond), script().sleeps.end());
    ASSERT_EQ(script().fieldsToTimestamp.size(), 1u);
    const TimeFields& taken = script().fieldsToTimestamp[0];
    EXPECT_EQ(taken.date.day, 21);
    EXPECT_EQ(taken.hour * 3600 + taken.minute * 60 + taken.second, 1);
    EXPECT_EQ(script().setTimes.size(), 1u);
}

// Once only: clocks that are still on different dates are not set.
TEST_F(SetTime, WaitsForMidnightOnce) {
    script().notesFields.date = {2026, 12, 21, 2};
    script().notesFields.hour = 0;
    script().notesFields.minute = 0;
    script().notesFields.second = 3;
    EXPECT_EQ(Output(SetNotesTime), kOnDifferentDates);
    EXPECT_TRUE(script().setTimes.empty());
    EXPECT_EQ(script().timestampToFields.size(), 2u);
}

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
                      WaitCase{"StepsBackInsideItsSecond", 250 * kMs, -900 * kMs, {750 * kMs, 300 * kMs}, false}),
    CaseName());

TEST_F(ProgramTest, WaitWithoutAClockReturnsAtOnce) {
    script().osTimeReadable = false;
    WaitForNextSecond();
    EXPECT_EQ(calls(), (Calls{"ReadOsClock()"}));
}

}  // namespace

// The OS time as a Notes timestamp: what is read, in which order, and
// when no time is built.
#include <cstring>

#include "clock/os_time.h"
#include "platform/platform.h"
#include "tests/scripted-runtime/program_test.h"

namespace {

using Calls = std::vector<std::string>;
using OsTime = ProgramTest;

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
    EXPECT_EQ(taken.hour, 12);
    EXPECT_EQ(taken.minute, 0);
    EXPECT_EQ(taken.second, 8);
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
    script().SetOsTime(c.os);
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
    LocalDateTime read = script().osTime;
    read.utcSeconds = c.read;
    script().SetOsTime(read);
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

// The time built is broken down once more to check it: a runtime that fills
// nothing then is said to have not broken its time down, not to have built
// another time.
TEST_F(OsTime, AnUnfilledCheckIsNoTimeBroken) {
    int breakDowns = 0;
    script().fillFields = [&breakDowns](TimeFields* f) {
        if (++breakDowns == 1) *f = {{2026, 12, 20, 1}, 23, 59, 57, 42, f->dst, f->zone, f->timestamp};
    };
    Timestamp built{};
    EXPECT_EQ(OsTimeAsTimestamp(&built, nullptr), kOsTimeNotBrokenDown);
    EXPECT_EQ(script().fieldsToTimestamp.size(), 1u);
    EXPECT_EQ(breakDowns, 2);
}

TEST_F(OsTime, LeapSecondIsReadAsTheLastSecondOfItsMinute) {
    script().SetOsTime(Os(2016, 12, 31, 23, 59, 59));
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

}  // namespace

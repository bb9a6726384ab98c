// The set: the OS time built on the edge of a second, handed over young
// enough, and believed only once the clock reads back so.
#include <algorithm>
#include <cstring>

#include "clock/os_time.h"
#include "clock/set_time.h"
#include "platform/platform.h"
#include "tests/scripted-runtime/program_test.h"

namespace {

using Calls = std::vector<std::string>;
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

}  // namespace

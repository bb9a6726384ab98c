// The set: the OS time built on the edge of a second, handed over young
// enough, and believed only once the clock is shown within 50 ms of the OS
// clock.
#include <algorithm>
#include <cstring>
#include <map>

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
    std::string out = Output([] { SetNotesTime(false); });
    EXPECT_EQ(out, kSet);
    // The entry point is found before the wait for the OS clock's next
    // second, which comes before the reading; the text after the set; the
    // library is freed last.
    EXPECT_TRUE(InOrder(calls(), {"FindEntryPoint(nnotes, OSSetCurrentDateTime)", "SleepAtMost(750000000)",
                                  "ReadLocalDateTime()", "OSSetCurrentDateTime(t200)", "CurrentTimestamp()",
                                  "TimestampToText(null, null, t200, 80)"}));
    EXPECT_EQ(calls().back(), "CloseLibrary(nnotes)");
}

// After the set the runtime is only read: each read of its clock between
// two readings of the OS clock, broken down where it changed in the zone
// the set was made in, and its zone once after them.
TEST_F(SetTime, ChecksTheSetByReadsAlone) {
    ASSERT_EQ(Output([] { SetNotesTime(false); }), kSet);
    const Calls& log = calls();
    auto set = std::find(log.begin(), log.end(), "OSSetCurrentDateTime(t200)");
    const Calls after(set + 1, log.end());
    for (const std::string& call : after)
        EXPECT_TRUE(call.rfind("OSSetCurrentDateTime", 0) != 0 && call != "FieldsToTimestamp()") << call;
    auto zone = std::find(after.begin(), after.end(), "CurrentZone()");
    ASSERT_NE(zone, after.end());
    const Calls reads(after.begin(), zone);
    EXPECT_GT(std::count(reads.begin(), reads.end(), "CurrentTimestamp()"), 50);
    for (auto read = std::find(reads.begin(), reads.end(), "CurrentTimestamp()"); read != reads.end();
         read = std::find(read + 1, reads.end(), "CurrentTimestamp()")) {
        EXPECT_EQ(*(read - 1), "ReadOsClock()");
        EXPECT_EQ(*(read + 1), "ReadOsClock()");
    }
    EXPECT_TRUE(InOrder(reads, {"CurrentTimestamp()", "ReadOsClock()", "TimestampToFields(t200/1, zone -300, dst 1)"}));
    for (const std::string& call : reads) {
        if (call.rfind("TimestampToFields", 0) == 0) {
            EXPECT_NE(call.find(", zone -300, dst 1)"), std::string::npos) << call;
        }
    }
    EXPECT_EQ(std::count_if(zone, after.end(), [](const std::string& c) { return c.rfind("TimestampToFields", 0) == 0; }), 0);
}

// Fills a broken-down time in as the script's OS time of day after the
// wait, on a date.
void AtTheOsTime(TimeFields* f, const CalendarDate& date) {
    f->date = date;
    f->hour = 12;
    f->minute = 0;
    f->second = 9;
    f->fraction = 0;
}

constexpr const char kReported[] = "Error setting Notes time. (Error: the runtime reported the clock set to time t200, but ";

// What the running Notes clock's reads hand back as a reading that ticks:
// each read in a tick of `tick` shows the clock as the tick's first read
// did, so that a reading holds from one tick to the next.
std::function<void(Script&, Timestamp*)> ReadingThatTicks(std::int64_t tick) {
    return [tick, firstOfTick = std::map<std::int64_t, std::uint32_t>()](Script& s, Timestamp* now) mutable {
        if (!s.notesClockRuns) return;
        const auto first = firstOfTick.emplace(s.osClock / tick, now->innards[1]);
        now->innards[1] = first.first->second;
    };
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
    EXPECT_EQ(Output([] { SetNotesTime(false); }), c.printed);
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
        // The OS time is over 32 ms old by the set, twice.
        SetCase{"BuiltTooSlowlyTwice", [](Script& s) { s.takes["FieldsToTimestamp"] = {33 * kMs, 251 * kMs}; },
                "Error setting Notes time. (Error: the OS time was 251 ms old by the set, over the 32 ms allowed, "
                "twice)\n", false, true, true},
        // The runtime says 0, and its clock is not shown within 50 ms of the
        // OS clock: the reads show which way it is off, and by more than what.
        SetCase{"SetChangesNothing", [](Script& s) { s.setSetsTheClock = false; s.notesFields.hour = 11; },
                std::string(kReported) + "it reads time t100, behind the OS clock by more than 3602055 ms)\n", true, true, true},
        SetCase{"SetLandsTwoHundredMillisecondsBehind", [](Script& s) { s.setLandsOff = -200 * kMs; },
                std::string(kReported) + "it reads time t200/113, behind the OS clock by more than 56 ms)\n", true, true, true},
        SetCase{"SetLandsTwoHundredMillisecondsAhead", [](Script& s) { s.setLandsOff = 200 * kMs; },
                std::string(kReported) + "it reads time t200/1, ahead of the OS clock by more than 54 ms)\n", true, true, true},
        SetCase{"SetLandsASecondAndAHalfAhead", [](Script& s) { s.setLandsOff = 1500 * kMs; },
                std::string(kReported) + "it reads time t200/1, ahead of the OS clock by more than 1054 ms)\n", true, true, true},
        // Time spent inside the set before it applies is time the clock lost.
        SetCase{"SetTakesAThirdOfASecond", [](Script& s) { s.takes["OSSetCurrentDateTime"] = {300 * kMs}; },
                std::string(kReported) + "it reads time t200/113, behind the OS clock by more than 56 ms)\n", true, true, true},
        SetCase{"SetLandsADayLater",
                [](Script& s) {
                    s.setSetsTheClock = false;
                    s.fillFields = [&s](TimeFields* f) {
                        AtTheOsTime(f, s.setTimes.empty() ? CalendarDate{2026, 12, 20, 1} : CalendarDate{2026, 12, 21, 2});
                    };
                },
                std::string(kReported) + "it reads time t100, on another date)\n", true, true, true},
        SetCase{"ReadBackNotBrokenDown",
                [](Script& s) {
                    s.fillFields = [&s](TimeFields* f) {
                        if (s.setTimes.empty()) AtTheOsTime(f, {2026, 12, 20, 1});
                    };
                },
                std::string(kReported) + "did not break its time down to show it)\n", true, true, true},
        SetCase{"ReadBackWithoutTheOsClock",
                [](Script& s) {
                    s.duringSet = [](Script& during) { during.osTimeReadable = false; };
                },
                std::string(kReported) + "the OS clock could not be read to check it)\n", true, true, true},
        // Reads 40 ms each, at both seconds tried, leave the offset unshown.
        SetCase{"ReadsTooSlow",
                [](Script& s) {
                    s.takes["CurrentTimestamp"] = {0};  // the build's
                    for (int i = 0; i < 20; ++i) s.takes["CurrentTimestamp"].push_back(40 * kMs);
                },
                std::string(kReported) + "its clock could not be read often enough, or soon enough, to show it "
                "within 50 ms of the OS clock: reads 203.0 ms apart around its edge put it between -26.0 ms and "
                "+177.0 ms)\n", true, true, true},
        // Where Windows moves its clock by a 15.625 ms tick, a precise
        // reading 40 ms ahead is within 50 ms all the same, and one 200 ms
        // behind is read past the edge by the tick, and shown so.
        SetCase{"SetLandsFortyAheadOfATickedClock",
                [](Script& s) {
                    s.osClockTick = 15625000;
                    s.setLandsOff = 40 * kMs;
                },
                kSet, true, true, true},
        // Readings that hold for 55 ms: a set landing 30 ms ahead is within
        // 50 ms, but where in the tick is not shown.
        SetCase{"SetLandsThirtyAheadOfAReadingThatTicks",
                [](Script& s) {
                    s.setLandsOff = 30 * kMs;
                    s.readTimestamp = ReadingThatTicks(55 * kMs);
                },
                std::string(kReported) + "it reads time t200/218, between +5.0 ms and +62.0 ms from the OS clock, "
                "which a reading's granularity of 54.0 ms leaves unresolved)\n", true, true, true},
        SetCase{"SetLandsTwoHundredBehindATickedClock",
                [](Script& s) {
                    s.osClockTick = 15625000;
                    s.setLandsOff = -200 * kMs;
                },
                std::string(kReported) + "it reads time t200/152, behind the OS clock by more than 78 ms)\n", true,
                true, true},
        // A clock that steps back 200 ms among the reads, just after it
        // showed its new second: no one offset fits them all.
        SetCase{"ClockStepsBackAmongTheReads",
                [](Script& s) {
                    s.duringSleep = [stepped = false](Script& during) mutable {
                        if (stepped || during.notesReads.size() != 60) return;
                        during.notesClockStart += 200 * kMs;
                        stepped = true;
                    };
                },
                std::string(kReported) + "its readings contradict each other, as those of a clock that jitters or "
                "steps would)\n", true, true, true},
        // A reading that changes once within its second and then stands:
        // no whole hold to judge its granularity by.
        SetCase{"ReadingChangesOnceWithinItsSecond",
                [](Script& s) {
                    s.readTimestamp = [](Script& during, Timestamp* now) {
                        if (during.setTimes.empty()) return;
                        now->innards[1] = during.notesReads.size() < 20 ? 1 : 2;
                    };
                    s.fillFields = [&s](TimeFields* f) { AtTheOsTime(f, s.notesFields.date); };
                },
                std::string(kReported) + "its reading changed within its second, and was not seen to change "
                "again)\n", true, true, true},
        // A change of zone or daylight saving after the set, the runtime's
        // or the OS's, makes the two clocks' times of day incomparable.
        SetCase{"RuntimeDaylightSavingEndsInTheSet",
                [](Script& s) { s.duringSet = [](Script& during) { during.dst = 0; }; },
                std::string(kReported) + "the time zone or daylight saving changed before it could be checked)\n",
                true, true, true},
        SetCase{"OsZoneChangesDuringTheSet",
                [](Script& s) {
                    s.utcOffset = [](std::int64_t moment) { return moment < 1797768011 ? 0 : 3600; };
                    s.takes["OSSetCurrentDateTime"] = {1200 * kMs};
                },
                std::string(kReported) + "the time zone or daylight saving changed before it could be checked)\n",
                true, true, true},
        // A set that ends less than the reads' room before midnight is not
        // checked on its date.
        SetCase{"MidnightBeforeTheCheck",
                [](Script& s) {
                    s.SetOsTime(Os(2026, 12, 20, 23, 59, 57));
                    s.notesFields.hour = 23;
                    s.notesFields.minute = 59;
                    s.notesFields.second = 56;
                    s.takes["OSSetCurrentDateTime"] = {1200 * kMs};
                },
                std::string(kReported) + "midnight came before it could be checked)\n", true, true, true},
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
    EXPECT_EQ(Output([] { SetNotesTime(false); }), kSet);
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
// into it, the time since, and the tick a reading may lag by where the OS
// clock is read by its tick (Windows 7).
struct AgeCase {
    const char* name;
    std::int64_t intoTheSecond;  // where the wait left the OS clock
    std::int64_t buildTakes;
    std::int64_t tick;
    std::size_t builds;
};

class Age : public ProgramTest, public ::testing::WithParamInterface<AgeCase> {};

TEST_P(Age, OverTheBudgetIsBuiltAgain) {
    const AgeCase& c = GetParam();
    script().takes["FieldsToTimestamp"] = {c.buildTakes};
    script().osClockTick = c.tick;
    // The process stopped while it waited: the wait ends this far into the new second.
    script().duringSleep = [c, first = true](Script& s) mutable {
        if (first) s.osClock += c.intoTheSecond;
        first = false;
    };
    EXPECT_EQ(Output([] { SetNotesTime(false); }), kSet);
    EXPECT_EQ(script().fieldsToTimestamp.size(), c.builds);
    EXPECT_EQ(script().setTimes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Budget, Age,
    ::testing::Values(AgeCase{"ThirtyTwoMillisecondsToTheSet", 0, 32 * kMs, 0, 1},
                      AgeCase{"ThirtyThreeToTheSet", 0, 33 * kMs, 0, 2},
                      AgeCase{"StoppedInTheWait", 700 * kMs, 0, 0, 2},
                      AgeCase{"WindowsSevenTick", 0, 17 * kMs, 15625000, 2},
                      AgeCase{"WithinTheTick", 0, 16 * kMs, 15625000, 1}),
    CaseName());

// The age budget and the check's bound together: a set the budget lets
// through, by an honest runtime, is always shown within 50 ms, with the
// 15.6 ms tick of a Windows that reads its clock by the tick (wherever the
// tick falls in the second, and however late after it the clock is read),
// and reads 2.375 ms apart (a 1 ms sleep, 1.375 ms in the runtime); and a
// quick runtime is always let through. Without the tick, reads may be 18 ms
// apart, as a Windows sleep of a tick makes them.
TEST(HonestSet, LetThroughIsAlwaysShownWithin) {
    struct Way {
        std::int64_t tick, phase, intoTheSecond, buildTakes, readTakes;
    };
    // A build as slow as the budget lets through, or a quick one. The age
    // counted is where the reading was into its second (by the tick: where
    // the tick falls), the time since, and the tick.
    constexpr std::int64_t kBudget = kLongestAgeMilliseconds * kMs, kTick = 15625000;
    std::vector<Way> ways;
    for (std::int64_t phase = 0; phase < kTick; phase += kMs / 4)
        for (std::int64_t late : {std::int64_t{0}, 7 * kMs, kTick - 1})
            for (std::int64_t build : {std::int64_t{0}, kBudget - kTick - phase})
                for (std::int64_t readTakes : {std::int64_t{0}, std::int64_t{1375000}})
                    ways.push_back({kTick, phase, phase + late, build, readTakes});
    for (std::int64_t into : {std::int64_t{0}, kBudget / 2, kBudget})
        for (std::int64_t readTakes : {std::int64_t{0}, 14 * kMs}) ways.push_back({0, 0, into, kBudget - into, readTakes});
    int failed = 0;
    for (const Way& way : ways) {
        ResetScript();
        Script& s = TheScript();
        s.osClockTick = way.tick;
        s.osClockTickPhase = way.phase;
        s.takes["FieldsToTimestamp"] = {way.buildTakes};
        s.duringSet = [readTakes = way.readTakes](Script& script) {
            script.takes["CurrentTimestamp"].assign(400, readTakes);
        };
        // The first wait ends this far into the next second.
        s.duringSleep = [into = way.intoTheSecond, first = true](Script& script) mutable {
            if (first) script.osClock = (script.osClock / kSecond + 1) * kSecond + into - script.sleeps.back();
            first = false;
        };
        const std::string printed = Output([] { SetNotesTime(false); });
        const bool letThrough = s.setTimes.size() == 1u;
        if (letThrough ? printed == kSet : way.buildTakes > 0) continue;
        if (++failed > 5) continue;
        ADD_FAILURE() << "tick " << way.tick << " at " << way.phase << ", read " << way.intoTheSecond
                      << " into the second, " << way.buildTakes << " to build, reads taking " << way.readTakes
                      << ": " << printed;
    }
    EXPECT_EQ(failed, 0);
}

// A process stopped among the reads leaves them too far apart to show the
// offset; the next second's reads show it.
TEST_F(SetTime, ReadsStoppedOnceAreMadeAgain) {
    int sleeps = 0;
    script().duringSleep = [&sleeps](Script& s) {
        if (s.setTimes.empty() || s.sleeps.back() != kMs) return;
        if (++sleeps == 50) s.osClock += 700 * kMs;
    };
    EXPECT_EQ(Output([] { SetNotesTime(false); }), kSet);
    const Calls& log = calls();
    EXPECT_EQ(std::count(log.begin(), log.end(), "CurrentZone()"), 3);  // the build's, and after each second's reads
}

// A bound across 50 ms that the granularity left unresolved is read once
// more around the next edge, as one of reads too far apart is: a tick may
// fall better there.
TEST_F(SetTime, AnUnresolvedBoundIsReadAgain) {
    script().setLandsOff = 30 * kMs;
    script().readTimestamp = ReadingThatTicks(55 * kMs);
    EXPECT_NE(Output([] { SetNotesTime(false); }).find("leaves unresolved"), std::string::npos);
    const Calls& log = calls();
    EXPECT_EQ(std::count(log.begin(), log.end(), "CurrentZone()"), 3);  // the build's, and after each second's reads
}

// So that the clock read back is on the date and side of a change it was
// set on, the set is never made in the last second before either.
struct LastSecondCase {
    const char* name;
    LocalDateTime os;  // where the OS clock is a second before the wait ends
    std::function<std::int64_t(std::int64_t)> offset;
    bool waitsASecondMore;
};

class LastSecond : public ProgramTest, public ::testing::WithParamInterface<LastSecondCase> {};

TEST_P(LastSecond, IsWaitedOut) {
    const LastSecondCase& c = GetParam();
    script().SetOsTime(c.os);
    script().notesFields.date = {c.os.year, c.os.month, c.os.day, 0};
    script().notesFields.date.weekday = static_cast<std::int32_t>((c.os.utcSeconds / 86400 + 4) % 7 + 1);
    if (c.offset) script().utcOffset = c.offset;
    Output([] { SetNotesTime(false); });
    // The waits before the runtime's clock is read for the build.
    const Calls& log = calls();
    const auto waits = std::count_if(log.begin(), std::find(log.begin(), log.end(), "CurrentTimestamp()"),
                                     [](const std::string& call) { return call.rfind("SleepAtMost", 0) == 0; });
    EXPECT_EQ(waits, c.waitsASecondMore ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LastSecond,
    ::testing::Values(LastSecondCase{"BeforeMidnight", Os(2026, 12, 20, 23, 59, 58), nullptr, true},
                      LastSecondCase{"TwoSecondsBeforeMidnight", Os(2026, 12, 20, 23, 59, 57), nullptr, false},
                      LastSecondCase{"BeforeTheZoneChanges", Os(2027, 3, 28, 0, 59, 58),
                                     [](std::int64_t m) { return m < 1806195600 ? std::int64_t{3600} : 7200; }, true},
                      LastSecondCase{"AsTheZoneChanges", Os(2027, 3, 28, 0, 59, 59),
                                     [](std::int64_t m) { return m < 1806195600 ? std::int64_t{3600} : 7200; }, false}),
    CaseName());

// The text is made after the set, so a slow one cannot age the time set.
TEST_F(SetTime, ASlowTextDoesNotDelayTheSet) {
    script().takes["TimestampToText"] = {3 * kSecond};
    EXPECT_EQ(Output([] { SetNotesTime(false); }), kSet);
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
    script().SetOsTime(Os(2026, 12, 20, 23, 59, 56));
    script().notesFields = {{2026, 12, 21, 2}, 0, 0, 3, 0, 0, 0, {}};
    EXPECT_EQ(Output([] { SetNotesTime(false); }), kSet);
    EXPECT_NE(std::find(script().sleeps.begin(), script().sleeps.end(), 3 * kSecond), script().sleeps.end());
    ASSERT_EQ(script().fieldsToTimestamp.size(), 1u);
    const TimeFields& taken = script().fieldsToTimestamp[0];
    EXPECT_EQ(taken.date.day, 21);
    EXPECT_EQ(taken.hour * 3600 + taken.minute * 60 + taken.second, 1);
    EXPECT_EQ(script().setTimes.size(), 1u);
}

// Once only: clocks that are still on different dates are not set.
TEST_F(SetTime, WaitsForMidnightOnce) {
    script().SetOsTime(Os(2026, 12, 20, 23, 59, 56));
    script().notesFields = {{2026, 12, 22, 3}, 0, 0, 3, 0, 0, 0, {}};
    EXPECT_EQ(Output([] { SetNotesTime(false); }), kOnDifferentDates);
    EXPECT_TRUE(script().setTimes.empty());
    EXPECT_EQ(script().timestampToFields.size(), 2u);
}

}  // namespace

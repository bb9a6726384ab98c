// The simulated runtime through its own operations: fields and timestamps
// convert both ways over the whole range of years, in fixed zones, fields
// out of range are refused, and a time text fits its buffer or is refused.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "runtime/notes_runtime.h"

namespace {

// One moment stated as fields, as a zone and as text, so each conversion can be checked against
// the others. The weekday is part of the expectation (1970-01-01 was a Thursday, hence 5), while
// the text stops at whole seconds and leaves out the fraction. Tests that never look at the text
// pass "".
struct Instant {
    CalendarDate date;
    int hour, minute, second, fraction;
    int zone;  // minutes east of UTC
    const char* text;  // as the runtime writes it in that zone
};

// Every test sees the same settings, whatever the shell that runs them has
// set: no faults, the runtime's own date order and a state file that is
// never there (it is never read or written here); each sets its zone.
class SimulatorSettings : public ::testing::Environment {
public:
    void SetUp() override {
        for (const char* name : {"NNOTES_SIM_FAIL", "NNOTES_SIM_DATE_ORDER", "NNOTES_SIM_ZONE", "XDG_STATE_HOME"})
            unsetenv(name);
        setenv("NNOTES_SIM_STATE", "/nonexistent/clockmatch-test/clock", 1);
    }
};
// googletest takes ownership of the environment and deletes it, so nothing here may. Registering
// it from a namespace-scope initializer puts it in place before main runs the tests.
const ::testing::Environment* const kSettings = ::testing::AddGlobalTestEnvironment(new SimulatorSettings);

class SimulatedClock : public ::testing::TestWithParam<Instant> {
protected:
    // Sets the zone before starting the runtime, replacing the one an earlier test left. It
    // returns void because ASSERT_EQ can only be used in such a function.
    void StartIn(int zone) {
        char setting[16];
        // The sign is written apart from the digits because division and remainder would both
        // carry it: -90 gives -1 and -30. So 330 becomes "+05:30" and -840 becomes "-14:00".
        std::snprintf(setting, sizeof setting, "%c%02d:%02d", zone < 0 ? '-' : '+', std::abs(zone) / 60,
                      std::abs(zone) % 60);
        setenv("NNOTES_SIM_ZONE", setting, 1);
        ASSERT_EQ(StartRuntime(0, nullptr), 0);
    }
};

// The timestamp starts as zeros, for FieldsToTimestamp to fill in.
TimeFields FieldsOf(const Instant& i) {
    TimeFields fields{};
    fields.date = i.date;
    fields.hour = i.hour;
    fields.minute = i.minute;
    fields.second = i.second;
    fields.fraction = i.fraction;
    fields.zone = i.zone;
    fields.dst = 0;
    return fields;
}

TEST_P(SimulatedClock, FieldsMakeATimestampThatConvertsBack) {
    const Instant& i = GetParam();
    StartIn(i.zone);
    TimeFields fields = FieldsOf(i);
    ASSERT_EQ(FieldsToTimestamp(&fields), 0);

    // Only the timestamp and the zone are handed over; the date and time start as zeros, so
    // matching values must come from the conversion.
    TimeFields back{};
    back.timestamp = fields.timestamp;
    back.zone = i.zone;
    ASSERT_EQ(TimestampToFields(&back), 0);
    EXPECT_EQ(back.date.year, i.date.year);
    EXPECT_EQ(back.date.month, i.date.month);
    EXPECT_EQ(back.date.day, i.date.day);
    EXPECT_EQ(back.date.weekday, i.date.weekday);
    EXPECT_EQ(back.hour, i.hour);
    EXPECT_EQ(back.minute, i.minute);
    EXPECT_EQ(back.second, i.second);
    EXPECT_EQ(back.fraction, i.fraction);

    char text[81] = "";
    std::uint16_t length = 0;
    ASSERT_EQ(TimestampToText(nullptr, nullptr, &fields.timestamp, text, 80, &length), 0);
    // The text comes back unterminated, so its reported length decides where the string ends.
    EXPECT_EQ(std::string(text, length), i.text);
}

// The rows sit on edges: the epoch and the hundredth of a second before it, the first and last
// years, a leap day in a century year, the day after a 28-day February in 2100, zones 14 hours
// either side of UTC and one with a half hour.
INSTANTIATE_TEST_SUITE_P(
    Instants, SimulatedClock,
    ::testing::Values(Instant{{1970, 1, 1, 5}, 0, 0, 0, 0, 0, "1970-01-01 00:00:00"},
                      Instant{{1969, 12, 31, 4}, 23, 59, 59, 99, 0, "1969-12-31 23:59:59"},
                      Instant{{1, 1, 1, 2}, 0, 0, 0, 0, 0, "0001-01-01 00:00:00"},
                      Instant{{9999, 12, 31, 6}, 23, 59, 59, 99, 0, "9999-12-31 23:59:59"},
                      Instant{{2000, 2, 29, 3}, 12, 0, 0, 50, 60, "2000-02-29 12:00:00"},
                      Instant{{2100, 3, 1, 2}, 0, 0, 1, 0, -840, "2100-03-01 00:00:01"},
                      Instant{{2026, 12, 20, 1}, 23, 59, 58, 0, 840, "2026-12-20 23:59:58"},
                      Instant{{2024, 2, 29, 5}, 5, 30, 0, 0, 330, "2024-02-29 05:30:00"}),
    // "At1970_01_01_00_00_00East0": the text, and the zone in minutes.
    [](const ::testing::TestParamInfo<Instant>& row) {
        // Test names may hold only letters, digits and underscores, so the punctuation is replaced
        // and the zone's sign becomes a word: -840 ends the name in "West840".
        std::string name = std::string("At") + row.param.text;
        for (char& c : name)
            if (c == '-' || c == ' ' || c == ':') c = '_';
        return name + (row.param.zone < 0 ? "West" : "East") + std::to_string(std::abs(row.param.zone));
    });

TEST(SimulatedClockZones, OneInstantIsTheSameInEveryZone) {
    setenv("NNOTES_SIM_ZONE", "+00:00", 1);
    ASSERT_EQ(StartRuntime(0, nullptr), 0);
    TimeFields utc = FieldsOf(Instant{{2026, 12, 20, 1}, 23, 30, 0, 0, 0, ""});
    // 23:30 UTC plus 330 minutes is 05:00 the next day, so date and weekday differ too. The
    // runtime was started at +00:00, so the zone in the fields has to be what counts.
    TimeFields east = FieldsOf(Instant{{2026, 12, 21, 2}, 5, 0, 0, 0, 330, ""});
    ASSERT_EQ(FieldsToTimestamp(&utc), 0);
    ASSERT_EQ(FieldsToTimestamp(&east), 0);
    EXPECT_EQ(utc.timestamp.innards[0], east.timestamp.innards[0]);
    EXPECT_EQ(utc.timestamp.innards[1], east.timestamp.innards[1]);
}

TEST(SimulatedClockFields, OutOfRangeAreRefused) {
    const TimeFields good = FieldsOf(Instant{{2026, 2, 28, 7}, 23, 59, 59, 99, 0, ""});
    TimeFields fields = good;
    // The unspoiled fields must pass first, or the refusals below would prove nothing about the
    // field changed.
    ASSERT_EQ(FieldsToTimestamp(&fields), 0);
    // Each entry breaks one field. Day 29 fails only because 2026 is not a leap year, and second
    // 60 is refused here although LocalDateTime allows it.
    const std::vector<std::function<void(TimeFields&)>> spoil = {
        [](TimeFields& f) { f.date.day = 29; },       [](TimeFields& f) { f.date.month = 13; },
        [](TimeFields& f) { f.date.month = 0; },      [](TimeFields& f) { f.date.year = 0; },
        [](TimeFields& f) { f.date.year = 10000; },   [](TimeFields& f) { f.date.weekday = 0; },
        [](TimeFields& f) { f.date.weekday = 8; },    [](TimeFields& f) { f.hour = 24; },
        [](TimeFields& f) { f.minute = -1; },         [](TimeFields& f) { f.second = 60; },
        [](TimeFields& f) { f.fraction = 100; },      [](TimeFields& f) { f.zone = 14 * 60 + 1; },
        [](TimeFields& f) { f.dst = 2; },
    };
    for (std::size_t i = 0; i < spoil.size(); ++i) {
        // Starting again from the good fields keeps one spoiled value from hiding the next.
        fields = good;
        spoil[i](fields);
        Timestamp before = fields.timestamp;
        EXPECT_NE(FieldsToTimestamp(&fields), 0) << "spoiled field " << i;
        EXPECT_EQ(fields.timestamp.innards[0], before.innards[0]) << "spoiled field " << i;
    }
}

TEST(SimulatedClockText, ANarrowBufferIsRefusedUnwritten) {
    TimeFields fields = FieldsOf(Instant{{2026, 12, 20, 1}, 1, 2, 3, 0, 0, ""});
    ASSERT_EQ(FieldsToTimestamp(&fields), 0);
    // Exactly the 19 characters of the text, with no room for a terminator. The dots and the 7 are
    // markers that show whether a refused call wrote anything.
    char text[19];
    std::memset(text, '.', sizeof text);
    std::uint16_t length = 7;
    EXPECT_NE(TimestampToText(nullptr, nullptr, &fields.timestamp, text, 18, &length), 0);
    EXPECT_EQ(std::string(text, sizeof text), std::string(19, '.'));
    EXPECT_EQ(length, 7);
    // A buffer of exactly the text's length takes it, unterminated.
    EXPECT_EQ(TimestampToText(nullptr, nullptr, &fields.timestamp, text, 19, &length), 0);
    EXPECT_EQ(std::string(text, sizeof text), "2026-12-20 01:02:03");
    EXPECT_EQ(length, 19);
}

}  // namespace

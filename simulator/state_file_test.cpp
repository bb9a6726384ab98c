// The state file's text, read and written, and what a set does to the clock
// and its state.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "simulator/host.h"
#include "simulator/simulator.h"

namespace {

struct StateText {
    const char* name;
    std::string text;
    const char* problem;  // null: it holds `hundredths`
    std::int64_t hundredths;
};

class Parsed : public ::testing::TestWithParam<StateText> {};

// Checks the offset only for rows that parse, and the exact phrase for the others, since those
// words reach the user.
TEST_P(Parsed, GivesTheOffsetOrWhyNot) {
    const StateText& row = GetParam();
    // Starts at a value no row expects, so the 0 of an empty text must have been written by the
    // parser.
    std::int64_t hundredths = -1;
    const char* problem = ParseStateText(row.text.data(), row.text.size(), &hundredths);
    if (row.problem == nullptr) {
        // The streamed text is used only when the check fails, which is when problem is not null.
        EXPECT_EQ(problem, nullptr) << problem;
        EXPECT_EQ(hundredths, row.hundredths);
    } else {
        EXPECT_STREQ(problem, row.problem);
    }
}

// Two rows stand on either side of the length limit: 4 characters and 60 blanks make 64 bytes and
// pass, 1 and 64 make 65 and do not. The row with a NUL gives its length, as a plain literal would
// end at it. The names become test names, so they must be unique and hold no blanks.
INSTANTIATE_TEST_SUITE_P(
    States, Parsed,
    ::testing::Values(
        StateText{"Whole", "3600\n", nullptr, 360000}, StateText{"OneDecimal", "-42.5", nullptr, -4250},
        StateText{"TwoDecimals", "0.25\n", nullptr, 25}, StateText{"Plus", "+7.05", nullptr, 705},
        StateText{"Blanks", " +3600.00 \r\n", nullptr, 360000},
        StateText{"TenWholeDigits", "9999999999", nullptr, 999999999900},
        StateText{"NoBytes", "", nullptr, 0},
        StateText{"ARecordOf64", "-1.5" + std::string(60, ' '), nullptr, -150},
        StateText{"PastTheRecord", "1" + std::string(64, ' '), "is too long to hold a number of seconds", 0},
        StateText{"OnlyBlanks", " \n", "holds only blanks", 0},
        StateText{"ThreeDecimals", "1.125", "has more than two decimals", 0},
        StateText{"ElevenWholeDigits", "12345678901", "holds an offset too large to be a clock's skew", 0},
        StateText{"Words", "an hour", "does not hold a number of seconds such as -42.5", 0},
        StateText{"PointWithoutDecimals", "5.", "does not hold a number of seconds such as -42.5", 0},
        StateText{"OnlyASign", "-", "does not hold a number of seconds such as -42.5", 0},
        StateText{"TwoLines", "1\n2\n", "does not hold a number of seconds such as -42.5", 0},
        StateText{"ANul", std::string("36\0", 3), "does not hold a number of seconds such as -42.5", 0}),
    [](const ::testing::TestParamInfo<StateText>& row) { return std::string(row.param.name); });

struct Written {
    std::int64_t hundredths;
    const char* text;
};

class Formatted : public ::testing::TestWithParam<Written> {};

// Passes on the length returned, newline included, as a save does, then parses the same bytes to
// show that nothing is lost.
TEST_P(Formatted, WithNoMoreDecimalsThanNeededAndReadsBack) {
    char text[32];
    const int length = FormatStateText(GetParam().hundredths, text, sizeof text);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), GetParam().text);
    std::int64_t back = 0;
    EXPECT_EQ(ParseStateText(text, static_cast<std::size_t>(length), &back), nullptr);
    EXPECT_EQ(back, GetParam().hundredths);
}

// Covers each of the three formats, a negative below one second, whose sign must survive a whole
// part of 0, and the largest offset ten whole digits can hold.
INSTANTIATE_TEST_SUITE_P(Offsets, Formatted,
                         ::testing::Values(Written{0, "0\n"}, Written{360000, "3600\n"}, Written{-4250, "-42.5\n"},
                                           Written{25, "0.25\n"}, Written{-5, "-0.05\n"},
                                           Written{999999999999, "9999999999.99\n"}));

// A set saves the offset of the time it is given from the OS clock, and the
// clock runs by it only once it is saved.
class TheSet : public ::testing::Test {
protected:
    // Gives each test a folder of its own and must run before StartRuntime, so that the runtime
    // finds these settings. mkdtemp writes the name over the X's, hence an array rather than a
    // pointer to a literal.
    void SetUp() override {
        char folder[] = "/tmp/clockmatch-set-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        state_ = folder_ + "/clock";
        setenv("NNOTES_SIM_STATE", state_.c_str(), 1);
        setenv("NNOTES_SIM_ZONE", "+00:00", 1);
    }
    // The runtime stops before its files go. rmdir removes only an empty folder, so every file a
    // save may leave is unlinked first; those that are absent do no harm. The setting then points
    // at a place that does not exist, so that no later test uses the removed folder.
    void TearDown() override {
        StopRuntime();
        for (const char* name : {"/clock", "/clock.lock", "/clock.tmp"}) unlink((folder_ + name).c_str());
        rmdir(folder_.c_str());
        setenv("NNOTES_SIM_STATE", "/nonexistent/clockmatch-test/clock", 1);
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the runtime starts.
    void Write(const std::string& text) const { std::ofstream(state_) << text; }
    std::string Read() const {
        std::stringstream text;
        text << std::ifstream(state_).rdbuf();
        return text.str();
    }
    std::string folder_, state_;
};

// Starts an hour ahead and sets a minute behind the OS clock. The new offset must be about -6000,
// not 354000: it is measured from the OS clock and replaces the old one.
TEST_F(TheSet, SavesTheOffsetAndRunsByIt) {
    Write("3600\n");
    ASSERT_EQ(StartRuntime(0, nullptr), 0);
    Timestamp now{};
    CurrentTimestamp(&now);
    // The two clocks are read one after the other, so a difference of 2 hundredths is allowed.
    EXPECT_NEAR(static_cast<double>(TimestampValue(now) - HostNowHundredths()), 360000, 2);
    const Timestamp aMinuteBehind = TimestampOf(HostNowHundredths() - 6000);
    ASSERT_EQ(OSSetCurrentDateTime(&aMinuteBehind), 0);
    CurrentTimestamp(&now);
    EXPECT_NEAR(static_cast<double>(TimestampValue(now) - HostNowHundredths()), -6000, 2);
    std::int64_t saved = 0;
    const std::string text = Read();
    ASSERT_EQ(ParseStateText(text.data(), text.size(), &saved), nullptr) << text;
    EXPECT_NEAR(static_cast<double>(saved), -6000, 2);
}

// The offset of 360000 loaded at the start must still hold after the failed save.
TEST_F(TheSet, ThatCannotBeSavedLeavesTheClockAsItWas) {
    Write("3600\n");
    ASSERT_EQ(StartRuntime(0, nullptr), 0);
    // The state's place taken by a folder: the rename over it fails.
    ASSERT_EQ(unlink(state_.c_str()), 0);
    ASSERT_EQ(mkdir(state_.c_str(), 0700), 0);
    const Timestamp aMinuteBehind = TimestampOf(HostNowHundredths() - 6000);
    EXPECT_EQ(OSSetCurrentDateTime(&aMinuteBehind), code::kStateNotSaved);
    Timestamp now{};
    CurrentTimestamp(&now);
    EXPECT_NEAR(static_cast<double>(TimestampValue(now) - HostNowHundredths()), 360000, 2);
    // TearDown's unlink cannot remove a folder, and while this one stood the test's own folder
    // could not be removed.
    rmdir(state_.c_str());
}

}  // namespace

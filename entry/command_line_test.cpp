#include <memory>

#include "entry/command_line.h"

#include "tests/scripted-runtime/program_test.h"

namespace {

struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string printed;
};

class Options : public ProgramTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(Options, RunTheRequestedActionsInOrder) {
    Arguments args(GetParam().arguments);
    Status status = 1;
    std::string out = Output([&] { status = ProgramMain(args.count(), args.vector()); });
    EXPECT_EQ(out, GetParam().printed);
    EXPECT_EQ(status, kProgramDone);
}

const std::string kUsage = kUsageText;
const std::string kDisplay = kDisplayed;
const std::string kDisplayAndSet = std::string(kDisplayed) + kSet;
const std::string kStandsStill =
    "Notes clock offset not measured: the Notes clock's second did not change while it was read for a second\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    ::testing::Values(
        // Nothing asked for: the usage text, exactly once.
        OptionCase{"NoArguments", {"clockmatch"}, kUsage},
        OptionCase{"QuestionMark", {"clockmatch", "/?"}, kUsage},
        OptionCase{"DashQuestionMark", {"clockmatch", "-?"}, kUsage},
        OptionCase{"PlainWord", {"clockmatch", "word"}, kUsage},
        OptionCase{"OtherLetter", {"clockmatch", "/x"}, kUsage},
        OptionCase{"LoneSlash", {"clockmatch", "/"}, kUsage},
        OptionCase{"LoneDash", {"clockmatch", "-"}, kUsage},
        OptionCase{"EmptyArgument", {"clockmatch", ""}, kUsage},
        OptionCase{"TwoDashes", {"clockmatch", "--d"}, kUsage},
        OptionCase{"TwoSlashes", {"clockmatch", "//s"}, kUsage},
        OptionCase{"LetterWithoutPrefix", {"clockmatch", "d"}, kUsage},
        // A "?" anywhere stops the scan before any action.
        OptionCase{"SetThenQuestionMark", {"clockmatch", "/s", "/?"}, kUsage},
        OptionCase{"QuestionMarkThenDisplay", {"clockmatch", "/?", "/d"}, kUsage},
        OptionCase{"QuestionMarkWithMoreBetween", {"clockmatch", "/d", "-?x", "/s"}, kUsage},
        // Only the character after the prefix counts, in either case.
        OptionCase{"Display", {"clockmatch", "/d"}, kDisplay},
        OptionCase{"DisplayCapital", {"clockmatch", "/D"}, kDisplay},
        OptionCase{"DisplayWithDash", {"clockmatch", "-d"}, kDisplay},
        OptionCase{"DisplayWordLong", {"clockmatch", "/display"}, kDisplay},
        OptionCase{"WordBeforeDisplay", {"clockmatch", "word", "/d"}, kDisplay},
        OptionCase{"DisplayTwice", {"clockmatch", "/d", "/d"}, kDisplay},
        OptionCase{"OthersAroundDisplay", {"clockmatch", "/x", "", "-D"}, kDisplay},
        OptionCase{"Set", {"clockmatch", "/s"}, kDisplayAndSet},
        OptionCase{"SetCapital", {"clockmatch", "/S"}, kDisplayAndSet},
        OptionCase{"SetWithDash", {"clockmatch", "-s"}, kDisplayAndSet},
        OptionCase{"SetWithMoreLetters", {"clockmatch", "/sd"}, kDisplayAndSet},
        OptionCase{"DisplayThenSet", {"clockmatch", "/d", "/s"}, kDisplayAndSet},
        OptionCase{"SetDisplaySet", {"clockmatch", "/s", "/d", "/S"}, kDisplayAndSet},
        // The offset, measured with either action, never alone: the scripted
        // clock stands still but for the set, whose check bounds it.
        OptionCase{"MeasureAlone", {"clockmatch", "/m"}, kUsage},
        OptionCase{"MeasureCapitalWithDash", {"clockmatch", "-M"}, kUsage},
        OptionCase{"DisplayMeasured", {"clockmatch", "/d", "/m"}, kDisplay + kStandsStill},
        OptionCase{"MeasuredSet", {"clockmatch", "/m", "/s"},
                   kDisplay + kStandsStill + kSet + "Notes clock offset: +0.0010 s (+-0.0010 s)\n"}),
    CaseName());

TEST_F(ProgramTest, ParseOptionsSetsTheFlagsAndPrintsNothing) {
    Arguments args({"clockmatch", "/s"});
    int result = 0;
    std::string out = Output([&] { result = ParseOptions(args.count(), args.vector()); });
    EXPECT_EQ(result, kOptionsRead);
    EXPECT_EQ(out, "");
    EXPECT_EQ(displayRequested, 1);
    EXPECT_EQ(setRequested, 1);
    EXPECT_EQ(measureRequested, 0);
}

TEST_F(ProgramTest, ParseOptionsSaysWhenItPrintedTheUsage) {
    Arguments args({"clockmatch", "/d", "/?", "/s"});
    int result = 1;
    std::string out = Output([&] { result = ParseOptions(args.count(), args.vector()); });
    EXPECT_EQ(result, kUsageShown);
    EXPECT_EQ(out, kUsage);
    EXPECT_EQ(setRequested, 0);  // the scan stopped at "/?"
}

// A runtime may prepare a vector shorter than its count: the arguments end
// at its null entry, and nothing past it is read. The vectors are exactly as
// long as their entries, so the sanitizer build sees any read past them.
TEST_F(ProgramTest, ArgumentsEndAtTheFirstNullEntry) {
    char name[] = "clockmatch", display[] = "/d";
    std::unique_ptr<char*[]> withDisplay(new char*[3]{name, display, nullptr});
    std::unique_ptr<char*[]> displayPastTheEnd(new char*[3]{name, nullptr, display});
    std::string out = Output([&] { ProgramMain(5, withDisplay.get()); });
    EXPECT_EQ(out, kDisplay);
    displayRequested = 0;
    out = Output([&] { ProgramMain(3, displayPastTheEnd.get()); });
    EXPECT_EQ(out, kUsage);
    // Nor does a null vector hold any, whatever count comes with it.
    out = Output([&] { ProgramMain(3, nullptr); });
    EXPECT_EQ(out, kUsage);
}

TEST_F(ProgramTest, ProgramNameIsNeverAnOption) {
    Arguments args({"/s", "/d"});
    std::string out = Output([&] { ProgramMain(args.count(), args.vector()); });
    EXPECT_EQ(out, kDisplay);
}

}  // namespace

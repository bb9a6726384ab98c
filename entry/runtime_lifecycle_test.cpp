#include "entry/runtime_lifecycle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "tests/scripted-runtime/program_test.h"

namespace {

using Lifecycle = ProgramTest;
using Calls = std::vector<std::string>;

TEST_F(Lifecycle, SuccessfulRunBracketsTheProgramAndExitsZero) {
    Arguments args({"clockmatch"});
    script().receivedArgv = args.vector();
    int status = 0;
    std::string out = Output([&] { status = ConsoleEntry(args.count(), args.vector()); });

    EXPECT_EQ(out, kUsageText);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(calls(), (Calls{"StartRuntime(1, received)", "PrepareCommandLine(1, received)",
                              "RegisterEntry(ConsoleEntry, 1, received, null, null)",
                              "ReleaseCommandLine(1, received)", "StopRuntime()"}));
}

TEST_F(Lifecycle, ReplacedVectorReachesProgramMainAndRelease) {
    Arguments received({"clockmatch"});
    Arguments prepared({"clockmatch", "/d"});
    script().receivedArgv = received.vector();
    script().preparedArgc = prepared.count();
    script().preparedArgv = prepared.vector();
    int status = -2;
    std::string out = Output([&] { status = RunWithRuntime(received.count(), received.vector()); });

    EXPECT_EQ(out, kDisplayed);  // the received vector alone would have printed the usage text
    EXPECT_EQ(status, 0);
    EXPECT_EQ(calls().front(), "StartRuntime(1, received)");
    EXPECT_EQ(calls()[1], "PrepareCommandLine(1, received)");
    EXPECT_EQ(calls()[2], "RegisterEntry(ConsoleEntry, 2, prepared, null, null)");
    EXPECT_EQ(calls()[calls().size() - 2], "ReleaseCommandLine(2, prepared)");
    EXPECT_EQ(calls().back(), "StopRuntime()");
}

// A runtime that calls the entry it was handed back, once or ten times
// over: each call returns a failure at once and runs nothing, and the run
// goes on as one run. A run after it runs again.
TEST_F(Lifecycle, AnEntryCalledBackDuringTheRunRunsNothing) {
    for (int callBacks : {1, 10}) {
        ResetScript();
        Arguments args({"clockmatch", "/d"});
        script().receivedArgv = args.vector();
        std::vector<int> results;
        script().duringRegister = [&](ConsoleEntryFunction entry) {
            for (int i = 0; i < callBacks; ++i) results.push_back(entry(args.count(), args.vector()));
        };
        int status = -2;
        std::string out = Output([&] { status = ConsoleEntry(args.count(), args.vector()); });

        EXPECT_EQ(out, kDisplayed);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(results, std::vector<int>(static_cast<std::size_t>(callBacks), -1));
        EXPECT_EQ(std::count(calls().begin(), calls().end(), "StartRuntime(2, received)"), 1);
    }
    ResetScript();
    Arguments again({"clockmatch"});
    EXPECT_EQ(Output([&] { EXPECT_EQ(ConsoleEntry(again.count(), again.vector()), 0); }), kUsageText);
}

// The failure rows: what is printed, the teardown, and the exit status.
struct FailureCase {
    const char* name;
    const char* failing;
    int status;
    int textResult;
    const char* printed;
    Calls calls;
    int exit;
    int exitStatusBits = 8;  // what reaches the parent: 8 bits on POSIX, 32 on Windows
};

class LifecycleFailure : public ProgramTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LifecycleFailure, PrintsTearsDownAndExitsAsTheTableSays) {
    const FailureCase& c = GetParam();
    Arguments args({"clockmatch", "/d"});
    script().receivedArgv = args.vector();
    script().results[c.failing] = {c.status};
    script().results["StartupErrorText"] = {c.textResult};
    script().exitStatusBits = c.exitStatusBits;
    int status = 0;
    std::string out = Output([&] { status = RunWithRuntime(args.count(), args.vector()); });

    EXPECT_EQ(out, c.printed);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(status, c.exit);
}

const char kShown[] = "\nThe runtime would not start\n\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, LifecycleFailure,
    ::testing::Values(
        FailureCase{"StartShown", "StartRuntime", 0x0123, 27, kShown,
                    {"StartRuntime(2, received)", "StartupErrorText(0x0123, 255)"}, 27},
        // The whole status reaches the runtime; the top bit only keeps the text off the screen.
        FailureCase{"StartNotShown", "StartRuntime", 0x8123, 27, "",
                    {"StartRuntime(2, received)", "StartupErrorText(0x8123, 255)"}, 27},
        FailureCase{"StartShownWithBit14", "StartRuntime", 0x4123, 27, kShown,
                    {"StartRuntime(2, received)", "StartupErrorText(0x4123, 255)"}, 27},
        // A failed start never exits as a success, whatever the text operation returns.
        FailureCase{"StartTextResultZero", "StartRuntime", 0x0123, 0, kShown,
                    {"StartRuntime(2, received)", "StartupErrorText(0x0123, 255)"}, -1},
        FailureCase{"StartNotShownResultZero", "StartRuntime", 0x8001, 0, "",
                    {"StartRuntime(2, received)", "StartupErrorText(0x8001, 255)"}, -1},
        // Nor one that would reach the parent as 0: on POSIX only the low 8 bits do.
        FailureCase{"StartTextResult256", "StartRuntime", 0x0123, 256, kShown,
                    {"StartRuntime(2, received)", "StartupErrorText(0x0123, 255)"}, -1},
        FailureCase{"StartTextResult511", "StartRuntime", 0x0123, 511, kShown,
                    {"StartRuntime(2, received)", "StartupErrorText(0x0123, 255)"}, 511},
        FailureCase{"StartTextResult256OnWindows", "StartRuntime", 0x0123, 256, kShown,
                    {"StartRuntime(2, received)", "StartupErrorText(0x0123, 255)"}, 256, 32},
        // 259 is what a Windows parent reads while the process still runs.
        FailureCase{"StartTextResult259OnWindows", "StartRuntime", 0x0123, 259, kShown,
                    {"StartRuntime(2, received)", "StartupErrorText(0x0123, 255)"}, -1, 32},
        FailureCase{"PrepareTextResult512", "PrepareCommandLine", 0x0456, 512, kShown,
                    {"StartRuntime(2, received)", "PrepareCommandLine(2, received)", "StartupErrorText(0x0456, 255)",
                     "StopRuntime()"},
                    -1},
        FailureCase{"Prepare", "PrepareCommandLine", 0x0456, 3, kShown,
                    {"StartRuntime(2, received)", "PrepareCommandLine(2, received)", "StartupErrorText(0x0456, 255)",
                     "StopRuntime()"},
                    3},
        FailureCase{"PrepareNotShown", "PrepareCommandLine", 0xC456, 3, "",
                    {"StartRuntime(2, received)", "PrepareCommandLine(2, received)", "StartupErrorText(0xC456, 255)",
                     "StopRuntime()"},
                    3},
        FailureCase{"PrepareTextResultZero", "PrepareCommandLine", 0x0456, 0, kShown,
                    {"StartRuntime(2, received)", "PrepareCommandLine(2, received)", "StartupErrorText(0x0456, 255)",
                     "StopRuntime()"},
                    -1},
        // Registration failures print nothing, not even with the top bit clear.
        FailureCase{"Register", "RegisterEntry", 0x0789, 5, "",
                    {"StartRuntime(2, received)", "PrepareCommandLine(2, received)",
                     "RegisterEntry(ConsoleEntry, 2, received, null, null)", "ReleaseCommandLine(2, received)",
                     "StopRuntime()"},
                    -1}),
    CaseName());

// A failed start-up is never silent: without a text, its status is shown.
TEST_F(Lifecycle, StartupTextLeftUnwrittenShowsTheStatus) {
    script().results["StartRuntime"] = {0x4123};
    script().startupErrorText = [](Status, char*, std::uint16_t) { return 9; };
    std::string out = Output([&] { RunWithRuntime(1, nullptr); });
    EXPECT_EQ(out, "\nThe Notes runtime did not start (status 0x4123)\n\n");
}

// Where standard output goes for the length of a test: a file, or a device
// that refuses every write.
class StandardOutputOn {
public:
    explicit StandardOutputOn(const char* path) {
        std::fflush(stdout);
        saved_ = dup(1);
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        close(fd);
    }
    ~StandardOutputOn() {
        std::fflush(stdout);
        std::clearerr(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

TEST_F(Lifecycle, OutputIsWrittenBeforeTheRuntimeStops) {
    Arguments args({"clockmatch", "/d"});
    std::string file = ::testing::TempDir() + "clockmatch-stdout";
    std::string seenWhenStopping;
    script().whenStopping = [&] {
        std::FILE* f = std::fopen(file.c_str(), "rb");
        char buffer[512] = "";
        seenWhenStopping.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
    };
    int status = -2;
    {
        StandardOutputOn on(file.c_str());
        status = RunWithRuntime(args.count(), args.vector());
    }
    EXPECT_EQ(seenWhenStopping, kDisplayed);
    EXPECT_EQ(status, 0);
    std::remove(file.c_str());
}

// An unattended run has only its output to show: a write that fails there
// is said on standard error and fails the run, after the whole run and its
// teardown; a start-up failure keeps the runtime's result.
struct LostOutputCase {
    const char* name;
    const char* failing;
    int exit;
    Calls lastCalls;
};

class LostOutput : public ProgramTest, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutput, IsSaidOnStandardErrorAndFailsTheRun) {
    const LostOutputCase& c = GetParam();
    Arguments args({"clockmatch", "/s"});
    if (c.failing[0] != '\0') script().results[c.failing] = {0x0123};
    script().results["StartupErrorText"] = {27};
    int status = 0;
    ::testing::internal::CaptureStderr();
    {
        StandardOutputOn on("/dev/full");
        status = RunWithRuntime(args.count(), args.vector());
    }
    std::string errors = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(errors, "clockmatch: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(status, c.exit);
    ASSERT_GE(calls().size(), c.lastCalls.size());
    EXPECT_EQ(Calls(calls().end() - static_cast<long>(c.lastCalls.size()), calls().end()), c.lastCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LostOutput,
    ::testing::Values(LostOutputCase{"AfterASet", "", -1, {"TimestampToText(null, null, t200, 80)", "CloseLibrary(nnotes)",
                                                             "ReleaseCommandLine(2, other)", "StopRuntime()"}},
                      LostOutputCase{"AfterAFailedStart", "StartRuntime", 27, {"StartupErrorText(0x0123, 255)"}},
                      LostOutputCase{"AfterAFailedPreparation", "PrepareCommandLine", 27,
                                     {"StartupErrorText(0x0123, 255)", "StopRuntime()"}}),
    CaseName());

TEST_F(Lifecycle, ProgramMainFailuresOfTheActionsStillExitZero) {
    Arguments args({"clockmatch", "/s"});
    script().libraryLoads = false;
    script().results["TimestampToText"] = {0x0111, 0x0222};
    int status = -2;
    std::string out = Output([&] { status = RunWithRuntime(args.count(), args.vector()); });
    EXPECT_EQ(out,
              "Error converting Notes Time. (Error: text of 0x0111)\n"
              "Error converting OS Time. (Error: text of 0x0222)\n"
              "Error: Set Time function not found\n");
    EXPECT_EQ(status, 0);
}

}  // namespace

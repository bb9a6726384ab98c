// A failed runtime operation, reported in one form.
#include "clock/status_messages.h"
#include "tests/scripted-runtime/program_test.h"

namespace {

using Calls = std::vector<std::string>;
using StatusMessages = ProgramTest;

TEST_F(StatusMessages, RuntimeTextFollowsTheMessage) {
    std::string out = Output([] { ReportStatus(0x0123, "Error setting Notes time."); });
    EXPECT_EQ(out, "Error setting Notes time. (Error: text of 0x0123)\n");
    // The capacity passed is one less than ReportStatus's 256-char buffer, which leaves room for a
    // terminator.
    EXPECT_EQ(calls(), (Calls{"StatusText(null, 0x0123, 255)"}));
}

TEST_F(StatusMessages, WithoutARuntimeTextTheCodeIsShown) {
    script().statusText = [](Status, char* buffer, std::uint16_t) {
        buffer[0] = '\0';
        return std::uint16_t{0};
    };
    std::string out = Output([] {
        // The mask keeps the low 14 bits, so 0xFFFF is shown as 0x3FFF, while 0x0042 has no higher
        // bits to lose.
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
        // A nonzero length over an empty buffer passes the length check, so only the test of the
        // first character brings out the status.
        return std::uint16_t{12};
    };
    EXPECT_EQ(Output([] { ReportStatus(0x0042, "M."); }), "M. (Error: status 0x0042)\n");
}

// The runtime has no failure's text for code 0: the whole status is shown.
TEST_F(StatusMessages, AStatusWithoutCodeBitsIsShownWhole) {
    std::string out = Output([] {
        // Only bits above the 14-bit code are set here, so each status masks to 0.
        ReportStatus(0x4000, "A.");
        ReportStatus(0x8000, "B.");
        ReportStatus(0xC000, "C.");
    });
    EXPECT_EQ(out, "A. (Error: status 0x4000)\nB. (Error: status 0x8000)\nC. (Error: status 0xC000)\n");
    // Code 0 takes the length as 0 without asking the runtime, so no call is logged.
    EXPECT_EQ(calls(), Calls{});
}

}  // namespace

// The runtime is outside code: whatever it hands back, every text printed
// ends inside its buffer and no byte outside a buffer is touched. The
// sanitizer build runs these too, which is what proves the second half.
#include <cstring>

#include "clock/set_time.h"
#include "entry/runtime_lifecycle.h"
#include "tests/scripted-runtime/program_test.h"

namespace {

std::string RunSet() {
    Arguments args({"clockmatch", "/s"});
    return Output([&] { ConsoleEntry(args.count(), args.vector()); });
}

// A text the runtime hands back with a length it claims, over a buffer it
// fills up to `written` bytes past the start and leaves unterminated: the
// time text is cut to its 80 characters, the status and start-up texts to
// their 255.
enum class Text { Time, Status, Startup };

struct Overlong {
    Text text;
    int length;
    int written;  // the capacity, or one more
};

class OverlongText : public ProgramTest, public ::testing::WithParamInterface<Overlong> {};

TEST_P(OverlongText, IsCutToItsBuffer) {
    const Overlong o = GetParam();
    const std::size_t kept = o.text == Text::Time ? 80 : 255;
    const auto fill = [o, kept](char* buffer, std::uint16_t capacity, char letter) {
        std::memset(buffer, letter, std::size_t{capacity} + static_cast<std::size_t>(o.written) - kept);
    };
    std::string out;
    int status = 0;
    switch (o.text) {
    case Text::Time:
        script().timestampToText = [o, fill](const Timestamp&, char* buffer, std::uint16_t capacity,
                                             std::uint16_t* length) {
            fill(buffer, capacity, 'T');
            *length = static_cast<std::uint16_t>(o.length);
            return Status{0};
        };
        out = RunSet();
        EXPECT_EQ(out, "Notes time is:  " + std::string(kept, 'T') + "\nOS time is:     " + std::string(kept, 'T') +
                           "\nNotes time successfully set to " + std::string(kept, 'T') + "\n");
        break;
    case Text::Status:
        script().results["OSSetCurrentDateTime"] = {0x0123};
        script().statusText = [o, fill](Status, char* buffer, std::uint16_t capacity) {
            fill(buffer, capacity, 'S');
            return static_cast<std::uint16_t>(o.length);
        };
        EXPECT_EQ(RunSet(), std::string(kDisplayed) + "Error setting Notes time. (Error: " + std::string(kept, 'S') +
                                ")\n");
        break;
    case Text::Startup:
        script().results["StartRuntime"] = {0x0123};
        script().startupErrorText = [o, fill](Status, char* buffer, std::uint16_t capacity) {
            fill(buffer, capacity, 'U');
            return o.length;
        };
        out = Output([&] { status = RunWithRuntime(1, nullptr); });
        EXPECT_EQ(out, "\n" + std::string(kept, 'U') + "\n\n");
        EXPECT_EQ(status, o.length);
        break;
    }
}

// "Time81Of80": a time text claimed 81 long over 80 bytes written.
std::string OverlongName(const ::testing::TestParamInfo<Overlong>& row) {
    const char* const kTexts[] = {"Time", "Status", "Startup"};
    return kTexts[static_cast<int>(row.param.text)] + std::to_string(row.param.length) + "Of" +
           std::to_string(row.param.written);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, OverlongText,
    ::testing::Values(Overlong{Text::Time, 81, 80}, Overlong{Text::Time, 255, 80}, Overlong{Text::Time, 256, 80},
                      Overlong{Text::Time, 65535, 80}, Overlong{Text::Time, 80, 81}, Overlong{Text::Time, 65535, 81},
                      Overlong{Text::Status, 81, 255}, Overlong{Text::Status, 255, 255},
                      Overlong{Text::Status, 256, 255}, Overlong{Text::Status, 65535, 255},
                      Overlong{Text::Status, 255, 256}, Overlong{Text::Status, 65535, 256},
                      Overlong{Text::Startup, 81, 255}, Overlong{Text::Startup, 255, 256},
                      Overlong{Text::Startup, 65535, 256}, Overlong{Text::Startup, 7, 256}),
    OverlongName);

// Every operation that returns a status returns one with the top bits set:
// the failure is reported with the 14-bit code only.
struct TopBits {
    const char* name;
    const char* operation;
    std::vector<int> results;
    std::string printed;
};

class TopBitsEverywhere : public ProgramTest, public ::testing::WithParamInterface<TopBits> {};

TEST_P(TopBitsEverywhere, ReachTheUserAsTheCode) {
    script().results[GetParam().operation] = std::deque<int>(GetParam().results.begin(), GetParam().results.end());
    EXPECT_EQ(RunSet(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TopBitsEverywhere,
    ::testing::Values(
        TopBits{"StartRuntime", "StartRuntime", {0xC123}, ""},
        TopBits{"StartRuntimeShown", "StartRuntime", {0x4123}, "\nThe runtime would not start\n\n"},
        TopBits{"PrepareCommandLine", "PrepareCommandLine", {0xFFFF}, ""},
        TopBits{"RegisterEntry", "RegisterEntry", {0xC001}, ""},
        TopBits{"TimestampToTextFirst", "TimestampToText", {0xC111},
                "Error converting Notes Time. (Error: text of 0x0111)\nOS time is:     time t200\n" + std::string(kSet)},
        TopBits{"TimestampToTextSecond", "TimestampToText", {0, 0xC111},
                "Notes time is:  time t100\nError converting OS Time. (Error: text of 0x0111)\n" + std::string(kSet)},
        TopBits{"TimestampToTextThird", "TimestampToText", {0, 0, 0xC111},
                std::string(kDisplayed) + "Notes time successfully set to " + kTimeTextUnavailable + "\n"},
        // Its result is not read: a break-down that fills its fields is used
        // whatever it returns (one that fills nothing: below).
        TopBits{"TimestampToFieldsFilled", "TimestampToFields", {0xFFFF, 0xFFFF}, std::string(kDisplayed) + kSet},
        TopBits{"FieldsToTimestamp", "FieldsToTimestamp", {0xFFFF, 0xFFFF},
                "Notes time is:  time t100\nError getting OS time.\nError getting OS time.\n"},
        TopBits{"OSSetCurrentDateTime", "OSSetCurrentDateTime", {0xFFFF},
                std::string(kDisplayed) + "Error setting Notes time. (Error: text of 0x3FFF)\n"}),
    CaseName());

// A break-down that fails and fills nothing leaves the display's fields in
// the record: the set must not take them for its own.
TEST_F(ProgramTest, AFailedBreakDownCarriesNothingOver) {
    script().results["TimestampToFields"] = {0, 0, 0xFFFF};
    int calls = 0;
    script().fillFields = [&calls](TimeFields* f) {
        if (++calls > 2) return;  // the display's break-down and the check of its build
        f->date = {2026, 12, 20, 1};
        f->hour = 12;
        f->minute = 0;
        f->second = calls == 1 ? 7 : 8;
        f->fraction = 42;
    };
    EXPECT_EQ(RunSet(), std::string(kDisplayed) +
                            "Error getting OS time. (Error: the Notes runtime did not break its time down)\n");
    EXPECT_TRUE(script().setTimes.empty());
}

// The set's text is made from a fresh buffer: a failed conversion never shows
// what an earlier one left there.
TEST_F(ProgramTest, FailedSetTextShowsNoEarlierText) {
    int calls = 0;
    script().timestampToText = [&calls](const Timestamp&, char* buffer, std::uint16_t capacity, std::uint16_t* length) {
        if (++calls == 3) {
            std::memset(buffer, '#', capacity);  // scribbles, then fails
            return Status{0x0200};
        }
        std::memcpy(buffer, "earlier", 7);  // NOLINT(bugprone-not-null-terminated-result): a runtime writes no terminator
        *length = 7;
        return Status{0};
    };
    EXPECT_EQ(RunSet(), "Notes time is:  earlier\nOS time is:     earlier\nNotes time successfully set to " +
                            std::string(kTimeTextUnavailable) + "\n");
}

}  // namespace

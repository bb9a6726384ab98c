// The clock's state: one line holding the offset of the runtime's clock from
// the OS clock in seconds, a signed decimal with at most two decimals
// ("-42.5"), so that it can be read and skewed by hand. No file is offset 0.
#include <cstdio>
#include <cstring>

#include "simulator/host.h"
#include "simulator/simulator.h"

namespace {

// Filled by FindStatePath and kept for later saves; an empty string means that no path has been
// found.
char statePath[4096];

// Far enough for any skew a user means, near enough to keep every
// timestamp within the years the runtime can write.
constexpr int kMostWholeDigits = 10;
// LoadClockState reads into a buffer one byte longer than this, so a length of 65 tells an
// oversized file from one that just fits.
constexpr std::size_t kLongestState = 64;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Why the text is no offset, or null when it is one.
const char* ParseOffset(const char* text, std::size_t length, std::int64_t* hundredths) {
    // Blanks are trimmed at both ends, which lets the newline written by FormatOffset through; a
    // blank inside the number still fails the final check.
    std::size_t end = length;
    while (end > 0 && IsBlank(text[end - 1])) --end;
    std::size_t i = 0;
    while (i < end && IsBlank(text[i])) ++i;
    if (i == end) return "is empty";

    // The sign is kept apart from the digits, because in "-0.25" the whole part is 0 and could not
    // carry it.
    bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    std::int64_t whole = 0;
    int wholeDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++wholeDigits) {
        // Tested before an eleventh digit is added, leading zeros included. The largest offset is
        // thus 9999999999.99 seconds, or 999999999999 hundredths, far within 64 bits.
        if (wholeDigits == kMostWholeDigits) return "holds an offset too large to be a clock's skew";
        whole = whole * 10 + (text[i] - '0');
    }
    int fraction = 0;
    int decimals = 0;
    if (i < end && text[i] == '.') {
        for (++i; i < end && IsDigit(text[i]); ++i, ++decimals) {
            if (decimals == 2) return "has more than two decimals";
            fraction = fraction * 10 + (text[i] - '0');
        }
        if (decimals == 0) return "does not hold a number of seconds such as -42.5";
    }
    // Turns away a lone sign, ".5" with no whole digit, and anything left after the number, as in
    // "5s".
    if (wholeDigits == 0 || i != end) return "does not hold a number of seconds such as -42.5";
    // A single decimal counts tenths: for "-42.5" the 5 becomes 50, and 42 * 100 + 50 gives 4250,
    // stored as -4250.
    if (decimals == 1) fraction *= 10;
    std::int64_t value = whole * 100 + fraction;
    *hundredths = negative ? -value : value;
    return nullptr;
}

// "-42.5", "3600", "0.25": no more decimals than the value needs.
int FormatOffset(std::int64_t hundredths, char* text, std::size_t capacity) {
    const char* sign = hundredths < 0 ? "-" : "";
    // Negated as unsigned, since the lowest 64-bit value has no positive counterpart and negating
    // it as signed would overflow.
    std::uint64_t magnitude = hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths)
                                             : static_cast<std::uint64_t>(hundredths);
    auto whole = static_cast<unsigned long long>(magnitude / 100);
    auto fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction == 0) return std::snprintf(text, capacity, "%s%llu\n", sign, whole);
    // -4250 splits into 42 and 50 and is written "-42.5". A fraction of 5 goes to the last case,
    // where the padding makes it "0.05" and not "0.5".
    if (fraction % 10 == 0) return std::snprintf(text, capacity, "%s%llu.%u\n", sign, whole, fraction / 10);
    return std::snprintf(text, capacity, "%s%llu.%02u\n", sign, whole, fraction);
}

Status FindStatePath() {
    switch (HostPathSetting("NNOTES_SIM_STATE", statePath, sizeof statePath)) {
    case PathSetting::Set:
        return 0;
    case PathSetting::TooLong:
        // Emptied so that SaveClockOffset searches again instead of using what a failed search
        // left behind.
        statePath[0] = '\0';
        SetStatusText(code::kStateNowhere, "There is no place for the clock state file: NNOTES_SIM_STATE is too long");
        return code::kStateNowhere;
    case PathSetting::Unset:
        break;
    }
    char reason[256];
    if (!HostDefaultStatePath(statePath, sizeof statePath, reason, sizeof reason)) {
        statePath[0] = '\0';
        SetStatusText(code::kStateNowhere, "There is no place for the clock state file: %s", reason);
        return code::kStateNowhere;
    }
    return 0;
}

}  // namespace

Status LoadClockState() {
    // Set first, so that a missing file or any failure below leaves the clock at the OS time.
    SetClockOffset(0);
    Status status = FindStatePath();
    if (status != 0) return status;

    char text[kLongestState + 1];
    std::size_t length = 0;
    char reason[256];
    switch (HostReadFile(statePath, text, sizeof text, &length, reason, sizeof reason)) {
    case ReadResult::Missing:
        return 0;
    case ReadResult::Failed:
        SetStatusText(code::kStateUnreadable, "Cannot read the clock state file %s: %s", statePath, reason);
        return code::kStateUnreadable;
    case ReadResult::Read:
        break;
    }
    std::int64_t offset = 0;
    const char* problem = length > kLongestState ? "is too long to hold a number of seconds"
                                                 : ParseOffset(text, length, &offset);
    if (problem != nullptr) {
        SetStatusText(code::kStateMalformed, "The clock state file %s %s", statePath, problem);
        return code::kStateMalformed;
    }
    SetClockOffset(offset);
    return 0;
}

// Leaves the running clock alone: OSSetCurrentDateTime applies the offset only after this returns
// 0, so a failed save changes nothing in use.
Status SaveClockOffset(std::int64_t hundredths) {
    if (statePath[0] == '\0') {
        Status status = FindStatePath();
        if (status != 0) return status;
    }
    // Room for the longest result: a sign, 17 whole digits, a point, two decimals, a newline and
    // the terminator make 23 bytes.
    char text[32];
    int length = FormatOffset(hundredths, text, sizeof text);
    char reason[256];
    if (length < 0 || !HostReplaceFile(statePath, text, static_cast<std::size_t>(length), reason, sizeof reason)) {
        SetStatusText(code::kStateNotSaved, "Cannot save the clock state file %s: %s", statePath,
                      length < 0 ? "the offset cannot be written" : reason);
        return code::kStateNotSaved;
    }
    return 0;
}

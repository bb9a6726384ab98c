// The clock's state: one line holding the offset of the runtime's clock from
// the OS clock in seconds, a signed decimal with at most two decimals
// ("-42.5"), so that it can be read and skewed by hand. No file, or one of
// no bytes (what a save killed as it made the file leaves on Windows), is
// offset 0.
#include <cstdio>
#include <cstring>

#include "simulator/host.h"
#include "simulator/simulator.h"

namespace {

// Stays empty until FindStatePath has found a place. SaveClockOffset reads an empty first byte as
// "not found yet", so a failed search must leave it empty.
char statePath[4096];

// Far enough for any skew a user means, near enough to keep every
// timestamp within the years the runtime can write.
constexpr int kMostWholeDigits = 10;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Null means success; otherwise the result is a phrase LoadClockState puts after "The clock state
// file", so each begins with a verb. The offset stays 0 on every refusal. "-42.5" gives whole 42,
// fraction 5 and one decimal, so fraction becomes 50 and the result is -4250.
const char* ParseStateText(const char* text, std::size_t length, std::int64_t* hundredths) {
    *hundredths = 0;
    if (length == 0) return nullptr;
    if (length > kStateRecordBytes) return "is too long to hold a number of seconds";
    std::size_t end = length;
    while (end > 0 && IsBlank(text[end - 1])) --end;
    std::size_t i = 0;
    while (i < end && IsBlank(text[i])) ++i;
    if (i == end) return "holds only blanks";

    // The sign is kept apart from the digits, as "-0.05" has a whole part of 0 that could not
    // carry it.
    bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    std::int64_t whole = 0;
    int wholeDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++wholeDigits) {
        // Tested before the multiplication, so whole never passes 9999999999 and whole * 100 + 99
        // fits easily in 64 bits. Leading zeros count as digits too.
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
    // No whole digits refuses words, a lone sign and ".5"; characters left over refuse a second
    // line or a NUL after the number.
    if (wholeDigits == 0 || i != end) return "does not hold a number of seconds such as -42.5";
    // A single decimal is tenths: the 5 of "42.5" must count as 50 hundredths.
    if (decimals == 1) fraction *= 10;
    std::int64_t value = whole * 100 + fraction;
    *hundredths = negative ? -value : value;
    return nullptr;
}

// Writes the shortest form that ParseStateText reads back: 360000 is "3600", -4250 is "-42.5", 25
// is "0.25". The result is snprintf's own, negative when it fails.
int FormatStateText(std::int64_t hundredths, char* text, std::size_t capacity) {
    const char* sign = hundredths < 0 ? "-" : "";
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart and
    // negating it signed would overflow.
    std::uint64_t magnitude = hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths)
                                             : static_cast<std::uint64_t>(hundredths);
    auto whole = static_cast<unsigned long long>(magnitude / 100);
    auto fraction = static_cast<unsigned>(magnitude % 100);
    if (fraction == 0) return std::snprintf(text, capacity, "%s%llu\n", sign, whole);
    if (fraction % 10 == 0) return std::snprintf(text, capacity, "%s%llu.%u\n", sign, whole, fraction / 10);
    // The padding keeps 5 hundredths as ".05"; without it they would read back as ".5", ten times
    // as much.
    return std::snprintf(text, capacity, "%s%llu.%02u\n", sign, whole, fraction);
}

namespace {

// NNOTES_SIM_STATE, else the default below the first home of kStateHomes
// that is set.
Status FindStatePath() {
    PathSetting found = HostPathSetting("NNOTES_SIM_STATE", statePath, sizeof statePath);
    const char* tooLong = "NNOTES_SIM_STATE";
    for (const StateHome& home : kStateHomes) {
        // A setting that is too long ends the search as well, so the user hears of it instead of
        // the state moving quietly to the next home. A null setting ends the table.
        if (found != PathSetting::Unset || home.setting == nullptr) break;
        char folder[sizeof statePath];
        found = HostPathSetting(home.setting, folder, sizeof folder);
        tooLong = home.setting;
        // snprintf returns the length it needed, so a result of the buffer's size or more means
        // the path was cut and would name another file.
        if (found == PathSetting::Set &&
            std::snprintf(statePath, sizeof statePath, "%s%s", folder, home.below) >= static_cast<int>(sizeof statePath))
            found = PathSetting::TooLong;
    }
    if (found == PathSetting::Set) return 0;
    // A cut path may still be in the buffer, and SaveClockOffset would take it as found.
    statePath[0] = '\0';
    if (found == PathSetting::TooLong)
        SetStatusText(code::kStateNowhere, "There is no place for the clock state file: %s is too long", tooLong);
    else if (kStateHomes[1].setting != nullptr)
        SetStatusText(code::kStateNowhere, "There is no place for the clock state file: set NNOTES_SIM_STATE, %s or %s",
                      kStateHomes[0].setting, kStateHomes[1].setting);
    else
        SetStatusText(code::kStateNowhere, "There is no place for the clock state file: set NNOTES_SIM_STATE or %s",
                      kStateHomes[0].setting);
    return code::kStateNowhere;
}

// The state's path with its links resolved, once its place is judged: 0,
// kStateRefused, or `failed` for the OS's reason, with the text set, the
// reason's words first.
Status JudgedStatePath(bool makeFolders, Status failed, const char* failure, char (&resolved)[4096]) {
    char reason[4096 + 200];
    switch (HostOwnPlace(statePath, makeFolders, resolved, sizeof resolved, reason, sizeof reason)) {
    case Place::Own:
        return 0;
    case Place::Refused:
        // Names the path as it was set, not the resolved one, so that the user recognises it.
        SetStatusText(code::kStateRefused,
                      "Cannot use the clock state file, as %s (keep it in a folder of your own; the file: %s)",
                      reason, statePath);
        return code::kStateRefused;
    case Place::Failed:
        break;
    }
    SetStatusText(failed, "%s: %s", failure, reason);
    return failed;
}

}  // namespace

// The offset is zeroed first, so a missing file and every failure leave the clock on OS time; only
// a text that parses changes it. Unlike a save, a load asks for no folders to be made.
Status LoadClockState() {
    SetClockOffset(0);
    Status status = FindStatePath();
    if (status != 0) return status;
    char resolved[4096];
    status = JudgedStatePath(false, code::kStateUnreadable, "Cannot read the clock state file", resolved);
    if (status != 0) return status;

    // One byte over the longest record, so that a longer file can give a length ParseStateText
    // refuses.
    char text[kStateRecordBytes + 1];
    std::size_t length = 0;
    char reason[4096 + 200];
    switch (HostReadFile(resolved, text, sizeof text, &length, reason, sizeof reason)) {
    case ReadResult::Missing:
        return 0;
    case ReadResult::Failed:
        SetStatusText(code::kStateUnreadable, "Cannot read the clock state file: %s", reason);
        return code::kStateUnreadable;
    case ReadResult::Read:
        break;
    }
    std::int64_t offset = 0;
    if (const char* problem = ParseStateText(text, length, &offset)) {
        SetStatusText(code::kStateMalformed, "The clock state file %s: %s", problem, statePath);
        return code::kStateMalformed;
    }
    SetClockOffset(offset);
    return 0;
}

// Only writes the file: the running clock is not touched here, so a caller can apply the offset
// after a result of 0 and keep the old one otherwise.
Status SaveClockOffset(std::int64_t hundredths) {
    if (statePath[0] == '\0') {
        Status status = FindStatePath();
        if (status != 0) return status;
    }
    char resolved[4096];
    Status status = JudgedStatePath(true, code::kStateNotSaved, "Cannot save the clock state file", resolved);
    if (status != 0) return status;
    char text[32];
    // The longest text is a sign, 17 whole digits, a point, two decimals and the newline, 22
    // characters, so 32 bytes always hold it.
    const int length = FormatStateText(hundredths, text, sizeof text);
    char reason[4096 + 200];
    // The length is tested first: a negative one cast to size_t would be huge, and reason is still
    // unfilled then, which is why the message below picks its own words.
    if (length < 0 || !HostReplaceFile(resolved, text, static_cast<std::size_t>(length), reason, sizeof reason)) {
        SetStatusText(code::kStateNotSaved, "Cannot save the clock state file: %s",
                      length < 0 ? "the offset cannot be written" : reason);
        return code::kStateNotSaved;
    }
    return 0;
}

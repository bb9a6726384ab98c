/*
 * Turns status codes into words, taken from a fixed table or from a more exact text set while
 * running. SetStatusText formats such a text into the slot with the same index as the code's table
 * entry, and both lookups, StartupErrorText and StatusText, then prefer it. Nothing here empties a
 * slot, so a text stays until the same code is given another. Each lookup asks InjectedFault first
 * and, if there is a fault, returns its value with the caller's buffer untouched.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "simulator/simulator.h"

namespace {

struct StatusEntry {
    Status status;
    const char* text;
};

constexpr StatusEntry kTexts[] = {
    {code::kStateUnreadable, "Cannot read the clock state file"},
    {code::kStateMalformed, "The clock state file is malformed"},
    {code::kStateNotSaved, "Cannot save the clock state file"},
    {code::kFaultSettingMalformed, "NNOTES_SIM_FAIL is malformed"},
    {code::kZoneSettingMalformed, "NNOTES_SIM_ZONE is malformed"},
    {code::kStateNowhere, "There is no place for the clock state file"},
    {code::kFieldsOutOfRange, "Time fields out of range"},
    {code::kTimestampOutOfRange, "Timestamp out of range"},
    {code::kBufferTooSmall, "Text buffer too small"},
    {code::kOutOfMemory, "Out of memory"},
    {code::kDateOrderSettingMalformed, "NNOTES_SIM_DATE_ORDER is malformed"},
    {code::kStateRefused, "Cannot use the clock state file"},
    {code::kSimulatedFault, "Simulated runtime fault"},
    {code::kQuietStartupFault, "Simulated start-up fault, not to be shown"},
};
constexpr std::size_t kEntries = sizeof kTexts / sizeof kTexts[0];

// Indexed like kTexts. Static storage starts zeroed, so an empty slot means that the fixed text
// holds.
char replacedTexts[kEntries][256];

int EntryIndex(Status status) {
    for (std::size_t i = 0; i < kEntries; ++i)
        if (kTexts[i].status == status) return static_cast<int>(i);
    return -1;
}

// Null for a code not in the table, which both lookups turn into an empty text of length 0.
const char* TextOf(Status status) {
    int index = EntryIndex(status);
    if (index < 0) return nullptr;
    return replacedTexts[index][0] != '\0' ? replacedTexts[index] : kTexts[index].text;
}

// Copies as much as fits, always terminated; the count copied.
std::size_t CopyText(const char* text, char* buffer, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t length = std::strlen(text);
    // Leaves room for the terminator: a capacity of 10 takes 9 characters.
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return length;
}

}  // namespace

// printf-style, as its callers' texts are made, and checked as printf's are.
void SetStatusText(Status code, const char* format, ...) {  // NOLINT(cert-dcl50-cpp): printf-style by design
    int index = EntryIndex(code);
    // A code outside the table has no slot, so its text is dropped.
    if (index < 0) return;
    std::va_list arguments;
    va_start(arguments, format);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above; the analyzer loses it
    std::vsnprintf(replacedTexts[index], sizeof replacedTexts[index], format, arguments);
    va_end(arguments);
}

// Start-up statuses are looked up with all 16 bits.
extern "C" int StartupErrorText(Status status, char* buffer, std::uint16_t capacity) {
    std::uint16_t injected;
    if (InjectedFault(Operation::StartupErrorText, &injected)) return injected;
    const char* text = TextOf(status);
    return static_cast<int>(CopyText(text != nullptr ? text : "", buffer, capacity));
}

// Bits outside kStatusCodeMask are dropped before the lookup, so a status with such flags finds
// its code's text. The kNoText test comes after the masking for the same reason.
extern "C" std::uint16_t StatusText(const void*, Status code, char* buffer, std::uint16_t capacity) {
    std::uint16_t injected;
    if (InjectedFault(Operation::StatusText, &injected)) return injected;
    Status masked = code & kStatusCodeMask;
    const char* text = masked == code::kNoText ? nullptr : TextOf(masked);
    return static_cast<std::uint16_t>(CopyText(text != nullptr ? text : "", buffer, capacity));
}

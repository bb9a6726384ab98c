#include "clock/set_time.h"

#include <cstring>

#include "clock/console.h"
#include "clock/next_second.h"
#include "clock/os_time.h"
#include "clock/status_messages.h"
#include "clock/time_text.h"
#include "platform/platform.h"
#include "runtime/runtime_calls.h"

static_assert(sizeof kTimeTextUnavailable <= sizeof(TimeText), "the stand-in text fits the time text buffer");

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
// The OS time is read on the edge of its second, in whole seconds, so the
// clock set is behind by whatever passes between the reading and the set:
// this much at the most.
constexpr std::int64_t kLongestBuildToSet = kNanosecondsPerSecond / 4;

// Builds the OS time on the edge of its second, so that read in whole
// seconds it is the OS time to within the moments the build takes, rather
// than up to a second behind it. *readAt is when the OS clock was read.
std::uint16_t BuildOnTheEdge(Timestamp* osTime, std::int32_t* secondsToOneDate, std::int64_t* readAt) {
    WaitForNextSecond();
    *readAt = MonotonicNanoseconds();
    return OsTimeAsTimestamp(osTime, secondsToOneDate);
}

// The OS time to set. Clocks that are about to pass the midnight between
// their dates are waited for and read again, once.
std::uint16_t BuildForTheSet(Timestamp* osTime, std::int64_t* readAt) {
    std::int32_t secondsToOneDate = 0;
    std::uint16_t result = BuildOnTheEdge(osTime, &secondsToOneDate, readAt);
    if (result != kOsTimeOnAnotherDate || secondsToOneDate == 0) return result;
    WaitAtLeast(secondsToOneDate * kNanosecondsPerSecond);
    return BuildOnTheEdge(osTime, nullptr, readAt);
}

bool Late(std::int64_t readAt) {
    return MonotonicNanoseconds() - readAt > kLongestBuildToSet;
}

void SetClockWith(SetCurrentDateTimeFunction setCurrentDateTime) {
    Timestamp osTime{};
    std::int64_t readAt = 0;
    std::uint16_t result = BuildForTheSet(&osTime, &readAt);
    // A runtime that was slow this once gets one more second.
    if (result == 0 && Late(readAt)) result = BuildOnTheEdge(&osTime, nullptr, &readAt);
    if (result != 0) {
        ReportOsTimeFailure(result);
        return;
    }
    if (Late(readAt)) {
        Print("Error setting Notes time. (Error: the OS time was over a quarter of a second old by the set, "
              "twice)\n");
        return;
    }

    Status status = CallSetCurrentDateTime(setCurrentDateTime, &osTime);
    if (status != 0) {
        ReportStatus(status, "Error setting Notes time.");
        return;
    }
    // Made only now, so that a slow conversion cannot age the time set. The
    // success is said even when the text cannot be made.
    TimeText text{};
    if (TimestampAsText(osTime, text) != 0) std::memcpy(text, kTimeTextUnavailable, sizeof kTimeTextUnavailable);
    Print("Notes time successfully set to %s\n", text);
}

}  // namespace

void SetNotesTime() {
    LibraryHandle library = OpenLibrary(kRuntimeLibraryName);
    EntryPoint entry = library != nullptr ? FindEntryPoint(library, kSetCurrentDateTimeName) : nullptr;
    if (entry == nullptr)
        Print("Error: Set Time function not found\n");
    else
        SetClockWith(reinterpret_cast<SetCurrentDateTimeFunction>(entry));
    if (library != nullptr) CloseLibrary(library);
}

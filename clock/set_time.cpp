#include "clock/set_time.h"

#include <cstring>

#include "clock/console.h"
#include "clock/next_second.h"
#include "clock/offset_check.h"
#include "clock/offset_line.h"
#include "clock/os_time.h"
#include "clock/status_messages.h"
#include "clock/time_text.h"
#include "platform/platform.h"
#include "runtime/runtime_calls.h"

static_assert(sizeof kTimeTextUnavailable <= sizeof(TimeText), "the stand-in text fits the time text buffer");

namespace {

// Whether the OS clock now shows the last second before midnight or before
// its zone changes offset: a clock set in it could read back on the other
// side, where its date or time of day cannot be compared.
bool InLastSecondBeforeAChange() {
    LocalDateTime now;
    std::int64_t offset = 0, next = 0;
    if (!ReadLocalDateTime(&now)) return false;  // the build says it cannot read the clock
    if (now.hour == 23 && now.minute == 59 && now.second >= 59) return true;
    return UtcOffsetAt(now.utcSeconds, &offset) && UtcOffsetAt(now.utcSeconds + 1, &next) && offset != next;
}

// Builds the OS time on the edge of a second, so that read in whole seconds
// it is the OS time to within the moments the build takes, rather than up to
// a second behind it; never in the last second before a change.
OsTimeResult BuildOnTheEdge(Timestamp* osTime, OsTimeBuild* build) {
    WaitForNextSecond();
    if (InLastSecondBeforeAChange()) WaitForNextSecond();
    return OsTimeAsTimestamp(osTime, build);
}

// The OS time to set. Clocks that are about to pass the midnight between
// their dates are waited for and read again, once.
OsTimeResult BuildForTheSet(Timestamp* osTime, OsTimeBuild* build) {
    const OsTimeResult result = BuildOnTheEdge(osTime, build);
    if (result != kOsTimeOnAnotherDate || build->secondsToOneDate == 0) return result;
    WaitAtLeast(build->secondsToOneDate * kNanosecondsPerSecond);
    return BuildOnTheEdge(osTime, build);
}

// How old the OS time is now: how far into its second the OS clock was when
// read, what has passed since, and how far a reading may lag the clock.
std::int64_t AgeNanoseconds(const OsTimeBuild& build) {
    return build.os.nanoseconds + (MonotonicNanoseconds() - build.readAt) + OsClockTickNanoseconds();
}

bool TooOld(std::int64_t ageNanoseconds) {
    return ageNanoseconds > kLongestAgeMilliseconds * kNanosecondsPerMillisecond;
}

// The text of a time for a message: the runtime's, or the stand-in.
void TextOf(const Timestamp& timestamp, TimeText& text) {
    if (TimestampAsText(timestamp, text) != 0) std::memcpy(text, kTimeTextUnavailable, sizeof kTimeTextUnavailable);
}

// The line that says whether the set is believed, and why not.
void ReportTheCheck(const Timestamp& osTime, const OffsetCheck& check) {
    TimeText set{}, read{};
    TextOf(osTime, set);
    if (check.found == Offset::Within) {
        Print("Notes time successfully set to %s\n", set);
        return;
    }
    Print("Error setting Notes time. (Error: the runtime reported the clock set to %s, but ", set);
    TextOf(check.found == Offset::Behind ? check.highRead : check.read, read);
    const long long moreThan = check.moreThanMs;
    const MillisecondsText low = MillisecondsOf(check.bound.low, false), high = MillisecondsOf(check.bound.high, true);
    const MillisecondsText held = MillisecondsOf(check.bound.high - check.bound.low - check.bySpacing, true);
    const MillisecondsText spacing = MillisecondsOf(check.bySpacing, true);
    switch (check.found) {
    case Offset::Bounded:
    case Offset::Within:
        return;
    case Offset::Behind:
        Print("it reads %s, behind the OS clock by more than %lld ms)\n", read, moreThan);
        return;
    case Offset::Ahead:
        Print("it reads %s, ahead of the OS clock by more than %lld ms)\n", read, moreThan);
        return;
    case Offset::Unresolved:
        Print("it reads %s, between %s and %s from the OS clock, which a reading's granularity of %s leaves "
              "unresolved)\n",
              read, low.text, high.text, held.text + 1);
        return;
    case Offset::ReadsTooFarApart:
        Print("its clock could not be read often enough, or soon enough, to show it within %lld ms of the OS "
              "clock: reads %s apart around its edge put it between %s and %s)\n",
              static_cast<long long>(kCheckedWithinMilliseconds), spacing.text + 1, low.text, high.text);
        return;
    case Offset::OnAnotherDate:
        Print("it reads %s, on another date)\n", read);
        return;
    case Offset::Contradictory:
        Print("its readings contradict each other, as those of a clock that jitters or steps would)\n");
        return;
    case Offset::NoEdge:
        Print("its clock did not change its second while it was read)\n");
        return;
    case Offset::NoWholeHold:
        Print("its reading changed within its second, and was not seen to change again)\n");
        return;
    case Offset::NotBrokenDown:
        Print("did not break its time down to show it)\n");
        return;
    case Offset::ZoneChanged:
        Print("the time zone or daylight saving changed before it could be checked)\n");
        return;
    case Offset::PastMidnight:
        Print("midnight came before it could be checked)\n");
        return;
    case Offset::OsClockUnreadable:
        Print("the OS clock could not be read to check it)\n");
        return;
    }
}

// A runtime that says it set the clock is believed only once its clock is
// shown to be within the bound of the OS clock. A check that bounded it
// across the 50 ms, as reads that were slow this once or a tick that fell
// badly, gets one more second.
void ConfirmTheSet(const Timestamp& osTime, const OsTimeBuild& build, bool measure) {
    OffsetCheck check = CheckTheOffset(build);
    if (check.found == Offset::Unresolved || check.found == Offset::ReadsTooFarApart) check = CheckTheOffset(build);
    ReportTheCheck(osTime, check);
    if (measure) PrintOffsetFound(check);
}

void SetClockWith(SetCurrentDateTimeFunction setCurrentDateTime, bool measure) {
    Timestamp osTime{};
    OsTimeBuild build{};
    OsTimeResult result = BuildForTheSet(&osTime, &build);
    // A runtime that was slow this once, or a process stopped for a while,
    // gets one more second.
    if (result == kOsTimeBuilt && TooOld(AgeNanoseconds(build))) result = BuildOnTheEdge(&osTime, &build);
    if (result != kOsTimeBuilt) {
        ReportOsTimeFailure(result);
        return;
    }
    const std::int64_t age = AgeNanoseconds(build);
    if (TooOld(age)) {
        Print("Error setting Notes time. (Error: the OS time was %lld ms old by the set, over the %lld ms allowed, "
              "twice)\n",
              static_cast<long long>(age / kNanosecondsPerMillisecond),
              static_cast<long long>(kLongestAgeMilliseconds));
        return;
    }

    Status status = CallSetCurrentDateTime(setCurrentDateTime, &osTime);
    if (status != 0) {
        ReportStatus(status, "Error setting Notes time.");
        return;
    }
    // The text is made only now, so that a slow conversion cannot age the
    // time set.
    ConfirmTheSet(osTime, build, measure);
}

}  // namespace

void SetNotesTime(bool measure) {
    LibraryHandle library = OpenLibrary(kRuntimeLibraryName);
    EntryPoint entry = library != nullptr ? FindEntryPoint(library, kSetCurrentDateTimeName) : nullptr;
    if (entry == nullptr)
        Print("Error: Set Time function not found\n");
    else
        SetClockWith(reinterpret_cast<SetCurrentDateTimeFunction>(entry), measure);
    if (library != nullptr) CloseLibrary(library);
}

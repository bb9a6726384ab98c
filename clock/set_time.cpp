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

constexpr std::int64_t kNanosecondsPerMillisecond = kNanosecondsPerSecond / 1000;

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

// A runtime that says it set the clock is believed only once its clock
// reads back on the date and at the time of day the set was made of.
void ConfirmTheSet(const Timestamp& osTime, const CalendarDate& date) {
    Timestamp read{};
    const ReadBack found = ReadNotesClockBack(date, &read);
    TimeText set{}, now{};
    TextOf(osTime, set);
    switch (found) {
    case ReadBack::AsSet:
        Print("Notes time successfully set to %s\n", set);
        break;
    case ReadBack::Elsewhere:
        TextOf(read, now);
        Print("Error setting Notes time. (Error: the runtime reported the clock set to %s, but it reads %s)\n", set,
              now);
        break;
    case ReadBack::NotBrokenDown:
        Print("Error setting Notes time. (Error: the runtime reported the clock set to %s, but did not break its "
              "time down to show it)\n",
              set);
        break;
    case ReadBack::OsClockUnreadable:
        Print("Error setting Notes time. (Error: the runtime reported the clock set to %s, but the OS clock could "
              "not be read to check it)\n",
              set);
        break;
    }
}

void SetClockWith(SetCurrentDateTimeFunction setCurrentDateTime) {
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
    ConfirmTheSet(osTime, build.notesDate);
}

}  // namespace

ReadBack ReadNotesClockBack(const CalendarDate& date, Timestamp* read) {
    LocalDateTime before, after;
    TimeFields notes{};
    if (!ReadLocalDateTime(&before)) return ReadBack::OsClockUnreadable;
    const bool brokenDown = BreakDownNotesClock(&notes);
    if (!ReadLocalDateTime(&after)) return ReadBack::OsClockUnreadable;
    *read = notes.timestamp;
    if (!brokenDown) return ReadBack::NotBrokenDown;
    if (!SameDate(notes.date, date)) return ReadBack::Elsewhere;
    // In whole seconds: a runtime need not keep fractions, and may move its
    // clock on in coarse ticks, so a second either side is as set.
    const std::int64_t second = SecondOfDay(notes.hour, notes.minute, notes.second);
    if (second < SecondOfDay(before.hour, before.minute, before.second) - 1 ||
        second > SecondOfDay(after.hour, after.minute, after.second) + 1)
        return ReadBack::Elsewhere;
    return ReadBack::AsSet;
}

void SetNotesTime() {
    LibraryHandle library = OpenLibrary(kRuntimeLibraryName);
    EntryPoint entry = library != nullptr ? FindEntryPoint(library, kSetCurrentDateTimeName) : nullptr;
    if (entry == nullptr)
        Print("Error: Set Time function not found\n");
    else
        SetClockWith(reinterpret_cast<SetCurrentDateTimeFunction>(entry));
    if (library != nullptr) CloseLibrary(library);
}

// What the operating system gives the program: its standard streams, made
// ready before anything else; its clock, as local date and time of day with
// the zone's offsets from UTC, and as a precise reading for waiting on it;
// sleeping; dynamic loading of a library by its Windows file name; and how an
// exit status reaches the parent. platform-posix.cpp and platform-win32.cpp implement
// it, and the build picks one.
#ifndef CLOCKMATCH_PLATFORM_PLATFORM_H
#define CLOCKMATCH_PLATFORM_PLATFORM_H

#include <cstdint>

struct LocalDateTime {
    int year;
    int month;    // 1-12
    int day;      // 1-31
    int hour;     // 0-23
    int minute;
    int second;   // 0-60: a zone that counts leap seconds names second 60
    std::int64_t utcSeconds;  // the moment read, in seconds since 1970-01-01 UTC
    std::int32_t nanoseconds;  // how far into its second the reading was, 0-999999999
};

// Readies the standard streams before the runtime can open a file: each of
// the three standard descriptors that is closed gets the null device, so
// that no file opened later takes its place, and a write past the file-size
// limit fails rather than ending the process. False when standard output was
// closed, which the program then reports as output it could not write.
bool ReadyStandardStreams();

// The OS's local date and time of day, read at once; false when unreadable.
bool ReadLocalDateTime(LocalDateTime* now);

// The local zone's offset from UTC, in seconds east, at a moment given in
// seconds since 1970-01-01 UTC; false when the OS cannot say.
bool UtcOffsetAt(std::int64_t utcSeconds, std::int64_t* offset);

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;

// The same OS clock in seconds and nanoseconds since 1970-01-01 UTC, for
// finding where its second begins.
struct ClockReading {
    std::int64_t seconds;
    std::int32_t nanoseconds;  // 0-999999999
};
bool ReadOsClock(ClockReading* now);

// A reading as one count of nanoseconds since 1970-01-01 UTC.
inline std::int64_t NanosecondsOf(const ClockReading& reading) {
    return reading.seconds * kNanosecondsPerSecond + reading.nanoseconds;
}

// How far a reading of the OS clock may lag the clock itself: the tick it
// moves on by where it is not read precisely (Windows), else 0.
std::int64_t OsClockTickNanoseconds();

// How long a runtime's reading of the system clock may lag it, where the
// runtime may read a clock updated on a timer tick: the tick (Windows, as
// GetSystemTimeAdjustment reports it as the program runs, whatever clock
// the program itself reads), else 0.
std::int64_t SystemTimeTickNanoseconds();

// A clock that never steps, in nanoseconds from some start: it bounds waits.
std::int64_t MonotonicNanoseconds();

// Sleeps for up to `nanoseconds` of the OS clock, as ReadOsClock sees it
// move, and wakes late by no more than the OS's own lateness in waking (the
// timer slack on POSIX; on Windows, where a sleep ends on a timer tick, it
// stops a tick short). It may wake early: a caller that must wait the whole
// time looks at its clock again and sleeps the rest.
void SleepAtMost(std::int64_t nanoseconds);

// Where a sleep ends on a timer tick `tick` long, up to a tick later than
// asked (Windows): the milliseconds to ask for to sleep at most
// `nanoseconds`. A long wait sleeps until a tick short of its end, and a
// shorter one asks for a millisecond, which ends on the next tick; 0, none.
inline std::int64_t TickedSleepMilliseconds(std::int64_t nanoseconds, std::int64_t tick) {
    constexpr std::int64_t kMillisecond = 1000000;
    if (nanoseconds > tick + kMillisecond) return (nanoseconds - tick) / kMillisecond;
    return nanoseconds > 0 ? 1 : 0;
}

using LibraryHandle = void*;
using EntryPoint = void (*)();

// Takes a reference to a library; null when it cannot be loaded. On POSIX a
// name "x.dll" stands for the shared library "libx.so".
LibraryHandle OpenLibrary(const char* fileName);
// Null when the library has no entry point of that name.
EntryPoint FindEntryPoint(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

// Whether a process exiting with this status would mislead its parent into
// reading success or, on Windows, a process that is still running. Each OS's
// rule is here, for the tests to call; ExitStatusMisleads is this OS's.
inline bool ExitStatusMisleadsOnPosix(int exitStatus) {
    return (exitStatus & 0xFF) == 0;  // only the low 8 bits reach the parent
}
inline bool ExitStatusMisleadsOnWindows(int exitStatus) {
    constexpr int kStillActive = 259;  // what the parent reads while the process runs
    return exitStatus == 0 || exitStatus == kStillActive;
}
bool ExitStatusMisleads(int exitStatus);

#endif

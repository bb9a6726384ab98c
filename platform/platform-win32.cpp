#include "platform/platform.h"

#include <windows.h>

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;        // FILETIME counts 100-ns units
constexpr std::int64_t kEpochUnits = 116444736000000000;  // from 1601 to 1970

std::int64_t UnitsOf(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

FILETIME FileTimeOf(std::int64_t units) {
    const auto bits = static_cast<std::uint64_t>(units);
    return {static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

// A moment in the local zone, by the zone's rules as Windows has them now
// (those of the current year).
bool LocalFromUtc(const FILETIME& utc, SYSTEMTIME* local) {
    SYSTEMTIME universal;
    return FileTimeToSystemTime(&utc, &universal) && SystemTimeToTzSpecificLocalTime(nullptr, &universal, local);
}

}  // namespace

// The console's standard handles are not descriptors the runtime's files can
// take the place of, and Windows has no signal for a file-size limit.
bool ReadyStandardStreams() {
    return true;
}

// One reading of the system time, which Windows moves on at each timer tick,
// gives both the local time and ReadOsClock's: so the second that
// ReadOsClock sees begin is the second that ReadLocalDateTime reads next.
// (The precise clock would run ahead of it by up to a tick, and is not on
// Windows 7.)
bool ReadLocalDateTime(LocalDateTime* now) {
    FILETIME utc;
    GetSystemTimeAsFileTime(&utc);
    SYSTEMTIME local;
    if (!LocalFromUtc(utc, &local)) return false;
    const std::int64_t units = UnitsOf(utc) - kEpochUnits;
    *now = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
            units / kUnitsPerSecond, static_cast<std::int32_t>(units % kUnitsPerSecond * 100)};
    return true;
}

bool UtcOffsetAt(std::int64_t utcSeconds, std::int64_t* offset) {
    const FILETIME utc = FileTimeOf(utcSeconds * kUnitsPerSecond + kEpochUnits);
    SYSTEMTIME local;
    FILETIME localTime;
    if (!LocalFromUtc(utc, &local) || !SystemTimeToFileTime(&local, &localTime)) return false;
    *offset = (UnitsOf(localTime) - UnitsOf(utc)) / kUnitsPerSecond;
    return true;
}

bool ReadOsClock(ClockReading* now) {
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    const std::int64_t units = UnitsOf(time) - kEpochUnits;
    *now = {units / kUnitsPerSecond, static_cast<std::int32_t>(units % kUnitsPerSecond * 100)};
    return true;
}

std::int64_t MonotonicNanoseconds() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return count.QuadPart / frequency.QuadPart * kNanosecondsPerSecond +
           count.QuadPart % frequency.QuadPart * kNanosecondsPerSecond / frequency.QuadPart;
}

// The system time moves on once a timer tick, as GetSystemTimeAdjustment
// reports it (15.625 ms by default), so a reading lags by up to that.
std::int64_t OsClockTickNanoseconds() {
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled) || increment == 0) return 15625000;
    return std::int64_t{increment} * 100;  // 100-ns units
}

// Sleep wakes on a tick too, up to a tick later than asked. So a long wait
// sleeps until a tick short of its end, and a shorter one sleeps to the next
// tick, which is when the system time can next show another second: the
// caller reads the clock after each, and so finishes the last tick with next
// to no processor.
void SleepAtMost(std::int64_t nanoseconds) {
    constexpr std::int64_t kMillisecond = 1000000;
    const std::int64_t tick = OsClockTickNanoseconds();
    if (nanoseconds > tick + kMillisecond)
        Sleep(static_cast<DWORD>((nanoseconds - tick) / kMillisecond));
    else if (nanoseconds > 0)
        Sleep(1);
}

LibraryHandle OpenLibrary(const char* fileName) {
    return LoadLibraryA(fileName);
}

EntryPoint FindEntryPoint(LibraryHandle library, const char* name) {
    return reinterpret_cast<EntryPoint>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

bool ExitStatusMisleads(int exitStatus) {
    return ExitStatusMisleadsOnWindows(exitStatus);
}

#include "platform/platform.h"

#include <windows.h>

// GetLocalTime and GetSystemTimeAsFileTime read the same system time, which
// Windows moves on at each timer tick, so the second that ReadOsClock sees
// begin is the second that ReadLocalDateTime reads next. (The precise clock
// would run ahead of GetLocalTime by up to a tick, and is not on Windows 7.)
bool ReadLocalDateTime(LocalDateTime* now) {
    SYSTEMTIME local;
    GetLocalTime(&local);
    *now = {local.wYear, local.wMonth,  local.wDay,   local.wDayOfWeek + 1,
            local.wHour, local.wMinute, local.wSecond};
    return true;
}

bool ReadOsClock(ClockReading* now) {
    constexpr std::int64_t kUnitsPerSecond = 10000000;              // 100-ns units
    constexpr std::int64_t kEpochUnits = 116444736000000000;        // 1601 to 1970
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    std::int64_t units =
        static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime) - kEpochUnits;
    *now = {units / kUnitsPerSecond, static_cast<std::int32_t>(units % kUnitsPerSecond * 100)};
    return true;
}

std::int64_t MonotonicNanoseconds() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return count.QuadPart / frequency.QuadPart * 1000000000 +
           count.QuadPart % frequency.QuadPart * 1000000000 / frequency.QuadPart;
}

// Sleep counts in timer ticks, about 15.6 ms by default, and may wake up to a
// tick late; raising the timer's rate would change it for the whole system.
// So it sleeps until two ticks before the time asked for and yields the
// processor from there: the wait then ends within a millisecond or so of the
// tick at which the system time enters the next second (itself at most a
// tick after the true edge), for a few tens of milliseconds of yielding.
void SleepNearly(std::int64_t nanoseconds) {
    constexpr std::int64_t kTwoTicks = 32000000;
    if (nanoseconds > kTwoTicks)
        Sleep(static_cast<DWORD>((nanoseconds - kTwoTicks) / 1000000));
    else
        SwitchToThread();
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

// Windows hands the whole 32-bit exit status to the parent.
bool ReadsAsSuccess(int exitStatus) {
    return exitStatus == 0;
}

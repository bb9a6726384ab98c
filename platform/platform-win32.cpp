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

// The system time as precisely as this Windows reads it: from Windows 8 on,
// GetSystemTimePreciseAsFileTime, looked up here so that Windows 7, which
// has only the time of the last timer tick, still starts the program.
using SystemTimeReader = void(WINAPI*)(LPFILETIME);

SystemTimeReader PreciseSystemTime() noexcept {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    EntryPoint found = kernel != nullptr ? FindEntryPoint(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
    return reinterpret_cast<SystemTimeReader>(found);
}

const SystemTimeReader kPreciseSystemTime = PreciseSystemTime();

FILETIME SystemTimeNow() {
    FILETIME now;
    if (kPreciseSystemTime != nullptr)
        kPreciseSystemTime(&now);
    else
        GetSystemTimeAsFileTime(&now);
    return now;
}

// The timer tick, as GetSystemTimeAdjustment reports it (15.625 ms by
// default): where the system time moves on, and when a sleep can end.
std::int64_t TimerTickNanoseconds() {
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled) || increment == 0) return 15625000;
    return std::int64_t{increment} * 100;  // 100-ns units
}

}  // namespace

// The console's standard handles are not descriptors the runtime's files can
// take the place of, and Windows has no signal for a file-size limit.
bool ReadyStandardStreams() {
    return true;
}

// One reading of the system time gives both the local time and ReadOsClock's,
// by the same reader: so the second that ReadOsClock sees begin is the second
// that ReadLocalDateTime reads next.
bool ReadLocalDateTime(LocalDateTime* now) {
    const FILETIME utc = SystemTimeNow();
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
    const std::int64_t units = UnitsOf(SystemTimeNow()) - kEpochUnits;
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

// The precise reading does not lag; the other one is the system time of
// the last timer tick, up to a tick behind.
std::int64_t SystemTimeTickNanoseconds() {
    return TimerTickNanoseconds();
}

std::int64_t OsClockTickNanoseconds() {
    return kPreciseSystemTime != nullptr ? 0 : TimerTickNanoseconds();
}

void SleepAtMost(std::int64_t nanoseconds) {
    const std::int64_t milliseconds = TickedSleepMilliseconds(nanoseconds, TimerTickNanoseconds());
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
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

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "simulator/host.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochIn1601Ticks = 116444736000000000LL;

// The system's words for an error, then the path they are of; false.
bool Fail(char* reason, std::size_t capacity, DWORD error, const char* path) {
    char words[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  words, sizeof words, nullptr);
    while (length > 0 && (words[length - 1] == '\r' || words[length - 1] == '\n')) --length;
    if (length == 0) length = static_cast<DWORD>(std::snprintf(words, sizeof words, "system error %lu", error));
    std::snprintf(reason, capacity, "%.*s: %s", static_cast<int>(length), words, path);
    return false;
}

// The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
std::int64_t TicksOf(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Every path here is UTF-8, and goes to Windows in UTF-16 through the wide
// calls, so that a folder of any name can hold the state.
constexpr int kLongestWidePath = 32768;
// At two bytes a character this takes 64 KiB, so its users keep it in static storage rather than
// on the stack.
struct WidePath {
    wchar_t text[kLongestWidePath];
};

// The path last widened: the runtime runs on one thread.
WidePath wide;

bool Widen(const char* path, char* reason = nullptr, std::size_t capacity = 0) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.text, kLongestWidePath) > 0 ||
           Fail(reason, capacity, ERROR_NO_UNICODE_TRANSLATION, path);
}

// Opens the file, waiting while another process holds it open for itself
// alone (a save, below), for up to 5 s; INVALID_HANDLE_VALUE and the
// reason when it cannot.
HANDLE OpenWaiting(const char* path, DWORD access, DWORD share, DWORD disposition, char* reason,
                   std::size_t capacity) {
    if (!Widen(path, reason, capacity)) return INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 500; ++attempt, Sleep(10)) {
        HANDLE file = CreateFileW(wide.text, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) {
            if (file == INVALID_HANDLE_VALUE) Fail(reason, capacity, GetLastError(), path);
            return file;
        }
    }
    std::snprintf(reason, capacity, "another process has held it open for 5 s: %s", path);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

std::int64_t HostNowHundredths() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // A hundredth of a second is 100000 ticks of 100 ns: one second past 1970 is 10000000 ticks,
    // which gives 100.
    return (TicksOf(now) - kEpochIn1601Ticks) / 100000;
}

bool HostLocalFromUtc(std::int64_t utcSeconds, CivilTime* local) {
    const auto ticks = static_cast<std::uint64_t>(utcSeconds * 10000000 + kEpochIn1601Ticks);
    const FILETIME utcTime = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc, wall;
    if (!FileTimeToSystemTime(&utcTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &wall))
        return false;
    *local = {wall.wYear, wall.wMonth, wall.wDay, wall.wHour, wall.wMinute, wall.wSecond};
    return true;
}

bool HostUtcFromLocal(const CivilTime& local, std::int64_t* utcSeconds) {
    SYSTEMTIME wall{static_cast<WORD>(local.year), static_cast<WORD>(local.month), 0, static_cast<WORD>(local.day),
                    static_cast<WORD>(local.hour), static_cast<WORD>(local.minute), static_cast<WORD>(local.second),
                    0};
    SYSTEMTIME utc;
    FILETIME utcTime;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc) || !SystemTimeToFileTime(&utc, &utcTime))
        return false;
    *utcSeconds = (TicksOf(utcTime) - kEpochIn1601Ticks) / 10000000;
    return true;
}

void HostLocalZone(std::int32_t* standardMinutesEast, bool* observesDst) {
    TIME_ZONE_INFORMATION zone;
    // Windows counts the bias as UTC minus local time, so the sign is turned: a Bias of -60 with a
    // StandardBias of 0 gives 60 minutes east. The flag tells whether the zone has daylight time,
    // not whether it is in force now. A month of 0 means that no change is set.
    DWORD kind = GetTimeZoneInformation(&zone);
    *standardMinutesEast = -(zone.Bias + zone.StandardBias);
    *observesDst = kind != TIME_ZONE_ID_UNKNOWN && kind != TIME_ZONE_ID_INVALID && zone.DaylightDate.wMonth != 0;
}

PathSetting HostPathSetting(const char* name, char* path, std::size_t capacity) {
    wchar_t wideName[64];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 64) <= 0) return PathSetting::Unset;
    const DWORD length = GetEnvironmentVariableW(wideName, wide.text, kLongestWidePath);
    if (length == 0) return PathSetting::Unset;
    const bool fits = length < kLongestWidePath && WideCharToMultiByte(CP_UTF8, 0, wide.text, -1, path,
                                                                       static_cast<int>(capacity), nullptr, nullptr) > 0;
    return fits ? PathSetting::Set : PathSetting::TooLong;
}

const StateHome kStateHomes[2] = {{"LOCALAPPDATA", "\\nnotes-sim\\clock"}, {nullptr, nullptr}};

// The folder named is the caller's own: nothing here is judged. Each
// missing folder on the way is made, as far as it can be; one that cannot
// be is said by the open that needs it.
Place HostOwnPlace(const char* path, bool makeFolders, char* resolved, std::size_t capacity, char* reason,
                   std::size_t reasonCapacity) {
    std::snprintf(resolved, capacity, "%s", path);  // as long as any path the runtime names
    if (!Widen(path, reason, reasonCapacity)) return Place::Failed;
    for (wchar_t* at = wide.text + 1; makeFolders && *at != L'\0'; ++at) {
        if ((*at != L'\\' && *at != L'/') || at[-1] == L':') continue;
        const wchar_t kept = *at;
        *at = L'\0';
        CreateDirectoryW(wide.text, nullptr);
        *at = kept;
    }
    return Place::Own;
}

ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length, char* reason,
                        std::size_t reasonCapacity) {
    HANDLE file = OpenWaiting(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, reason, reasonCapacity);
    const DWORD error = GetLastError();
    if (file == INVALID_HANDLE_VALUE)
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing : ReadResult::Failed;
    DWORD got = 0;  // a file on a disk: all there is, up to capacity, at once
    const bool read = ReadFile(file, data, static_cast<DWORD>(capacity), &got, nullptr) ||
                      Fail(reason, reasonCapacity, GetLastError(), path);
    CloseHandle(file);
    *length = got;
    return read ? ReadResult::Read : ReadResult::Failed;
}

// In place, as one record of kStateRecordBytes padded with blanks, under an
// open that shares the file with no one, which is the writers' lock: one
// write over every byte a state may have, so that a run killed at any
// moment leaves the old state or the new one, and nothing beside it.
bool HostReplaceFile(const char* path, const char* data, std::size_t length, char* reason,
                     std::size_t reasonCapacity) {
    char record[kStateRecordBytes];
    if (length > sizeof record) return Fail(reason, reasonCapacity, ERROR_INVALID_DATA, path);
    std::memset(record, ' ', sizeof record);
    std::memcpy(record, data, length);
    HANDLE file = OpenWaiting(path, GENERIC_WRITE, 0, OPEN_ALWAYS, reason, reasonCapacity);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool saved = (WriteFile(file, record, sizeof record, &written, nullptr) && written == sizeof record &&
                        FlushFileBuffers(file)) ||
                       Fail(reason, reasonCapacity, GetLastError(), path);
    CloseHandle(file);
    return saved;
}

// A pipe or a device is no log; a file is taken in text mode, as
// fopen(path, "a") takes it: a line ends in CR LF.
std::FILE* HostOpenLog(const char* path) {
    char reason[512];
    HANDLE file = OpenWaiting(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, reason,
                              sizeof reason);
    const int fd = file != INVALID_HANDLE_VALUE && GetFileType(file) == FILE_TYPE_DISK
                       ? _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_WRONLY | _O_TEXT)
                       : -1;
    std::FILE* log = fd >= 0 ? _fdopen(fd, "a") : nullptr;
    if (log == nullptr && fd >= 0) _close(fd);
    if (fd < 0 && file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return log;
}

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "simulator/host.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochIn1601Ticks = 116444736000000000LL;

// The system's words for an error, then the path they are of; false.
bool Fail(char* reason, std::size_t capacity, DWORD error, const char* path) {
    char words[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  words, sizeof words, nullptr);
    while (length > 0 && (words[length - 1] == '\r' || words[length - 1] == '\n')) words[--length] = '\0';
    if (length == 0) std::snprintf(words, sizeof words, "system error %lu", static_cast<unsigned long>(error));
    std::snprintf(reason, capacity, "%s: %s", words, path);
    return false;
}

std::int64_t TicksOf(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME FileTimeOf(std::int64_t ticks) {
    auto bits = static_cast<std::uint64_t>(ticks);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(bits);
    time.dwHighDateTime = static_cast<DWORD>(bits >> 32);
    return time;
}

// Every path here is UTF-8, and goes to Windows in UTF-16 through the wide
// calls, so that a folder of any name can hold the state.
constexpr int kLongestWidePath = 32768;

struct WidePath {
    wchar_t text[kLongestWidePath];
};

bool Widen(const char* path, WidePath* wide) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide->text, kLongestWidePath) > 0;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Makes each missing folder of path's parent.
bool MakeParentFolders(const char* path, char* reason, std::size_t capacity) {
    char folder[MAX_PATH * 4];
    if (std::snprintf(folder, sizeof folder, "%s", path) >= static_cast<int>(sizeof folder))
        return Fail(reason, capacity, ERROR_FILENAME_EXCED_RANGE, path);
    std::size_t end = std::strlen(folder);
    while (end > 0 && !IsSeparator(folder[end - 1])) --end;
    if (end <= 1) return true;
    folder[end - 1] = '\0';
    // Past a drive ("C:\") or a share's name ("\\host\share\"), each separator ends a folder.
    for (std::size_t i = (folder[0] != '\0' && folder[1] == ':') ? 3 : 1;; ++i) {
        const char kept = folder[i];
        if (kept != '\0' && !IsSeparator(kept)) continue;
        folder[i] = '\0';
        static WidePath wide;
        if (!Widen(folder, &wide)) return Fail(reason, capacity, ERROR_NO_UNICODE_TRANSLATION, folder);
        if (!CreateDirectoryW(wide.text, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_ACCESS_DENIED)
            return Fail(reason, capacity, GetLastError(), folder);
        folder[i] = kept;
        if (kept == '\0') return true;
    }
}

// Opens the file for itself alone or shared for reading: while another
// process holds it so, for up to kMostWaits tries 10 ms apart; then
// INVALID_HANDLE_VALUE, with the reason.
constexpr int kMostWaits = 500;

HANDLE OpenWaiting(const WidePath& path, DWORD access, DWORD share, DWORD disposition, const char* shown,
                   char* reason, std::size_t capacity) {
    for (int attempt = 0;; ++attempt) {
        HANDLE file = CreateFileW(path.text, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION || attempt == kMostWaits) {
            if (error == ERROR_SHARING_VIOLATION)
                std::snprintf(reason, capacity, "another process has held it open for 5 s: %s", shown);
            else
                Fail(reason, capacity, error, shown);
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        Sleep(10);
    }
}

}  // namespace

std::int64_t HostNowHundredths() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (TicksOf(now) - kEpochIn1601Ticks) / 100000;
}

bool HostLocalFromUtc(std::int64_t utcSeconds, CivilTime* local) {
    FILETIME utcTime = FileTimeOf(utcSeconds * 10000000 + kEpochIn1601Ticks);
    SYSTEMTIME utc, wall;
    if (!FileTimeToSystemTime(&utcTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &wall))
        return false;
    *local = {wall.wYear, wall.wMonth, wall.wDay, wall.wHour, wall.wMinute, wall.wSecond};
    return true;
}

bool HostUtcFromLocal(const CivilTime& local, std::int64_t* utcSeconds) {
    SYSTEMTIME wall{};
    wall.wYear = static_cast<WORD>(local.year);
    wall.wMonth = static_cast<WORD>(local.month);
    wall.wDay = static_cast<WORD>(local.day);
    wall.wHour = static_cast<WORD>(local.hour);
    wall.wMinute = static_cast<WORD>(local.minute);
    wall.wSecond = static_cast<WORD>(local.second);
    SYSTEMTIME utc;
    FILETIME utcTime;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc) || !SystemTimeToFileTime(&utc, &utcTime))
        return false;
    *utcSeconds = (TicksOf(utcTime) - kEpochIn1601Ticks) / 10000000;
    return true;
}

void HostLocalZone(std::int32_t* standardMinutesEast, bool* observesDst) {
    TIME_ZONE_INFORMATION zone;
    DWORD kind = GetTimeZoneInformation(&zone);
    *standardMinutesEast = -(zone.Bias + zone.StandardBias);
    *observesDst = kind != TIME_ZONE_ID_UNKNOWN && kind != TIME_ZONE_ID_INVALID && zone.DaylightDate.wMonth != 0;
}

PathSetting HostPathSetting(const char* name, char* path, std::size_t capacity) {
    wchar_t wideName[64];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 64) <= 0) return PathSetting::Unset;
    static WidePath value;
    const DWORD length = GetEnvironmentVariableW(wideName, value.text, kLongestWidePath);
    if (length == 0) return PathSetting::Unset;
    if (length >= kLongestWidePath) return PathSetting::TooLong;
    const int written = WideCharToMultiByte(CP_UTF8, 0, value.text, -1, path, static_cast<int>(capacity), nullptr,
                                            nullptr);
    return written > 0 ? PathSetting::Set : PathSetting::TooLong;
}

bool HostDefaultStatePath(char* path, std::size_t capacity, char* reason, std::size_t reasonCapacity) {
    char appData[MAX_PATH * 4];
    if (HostPathSetting("LOCALAPPDATA", appData, sizeof appData) != PathSetting::Set) {
        std::snprintf(reason, reasonCapacity, "set NNOTES_SIM_STATE or LOCALAPPDATA");
        return false;
    }
    int written = std::snprintf(path, capacity, "%s\\nnotes-sim\\clock", appData);
    if (written < 0 || static_cast<std::size_t>(written) >= capacity) {
        std::snprintf(reason, reasonCapacity, "its path would be too long");
        return false;
    }
    return true;
}

// The folder named is the caller's own: nothing here is judged.
Place HostOwnPlace(const char* path, bool makeFolders, char* resolved, std::size_t capacity, char* reason,
                   std::size_t reasonCapacity) {
    if (std::snprintf(resolved, capacity, "%s", path) >= static_cast<int>(capacity) ||
        (makeFolders && !MakeParentFolders(path, reason, reasonCapacity))) {
        if (std::strlen(path) >= capacity) Fail(reason, reasonCapacity, ERROR_FILENAME_EXCED_RANGE, path);
        return Place::Failed;
    }
    return Place::Own;
}

ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length, char* reason,
                        std::size_t reasonCapacity) {
    static WidePath wide;
    if (!Widen(path, &wide)) {
        Fail(reason, reasonCapacity, ERROR_NO_UNICODE_TRANSLATION, path);
        return ReadResult::Failed;
    }
    HANDLE file = OpenWaiting(wide, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, path, reason, reasonCapacity);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ReadResult::Missing;
        const DWORD attributes = GetFileAttributesW(wide.text);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            std::snprintf(reason, reasonCapacity, "it is a folder: %s", path);
        return ReadResult::Failed;
    }
    *length = 0;
    while (*length < capacity) {
        DWORD got = 0;
        if (!ReadFile(file, data + *length, static_cast<DWORD>(capacity - *length), &got, nullptr)) {
            Fail(reason, reasonCapacity, GetLastError(), path);
            CloseHandle(file);
            return ReadResult::Failed;
        }
        if (got == 0) break;
        *length += got;
    }
    CloseHandle(file);
    return ReadResult::Read;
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
    static WidePath wide;
    if (!Widen(path, &wide)) return Fail(reason, reasonCapacity, ERROR_NO_UNICODE_TRANSLATION, path);
    HANDLE file = OpenWaiting(wide, GENERIC_WRITE, 0, OPEN_ALWAYS, path, reason, reasonCapacity);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool saved = WriteFile(file, record, sizeof record, &written, nullptr) && written == sizeof record &&
                       FlushFileBuffers(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    return saved || Fail(reason, reasonCapacity, error, path);
}

std::FILE* HostOpenLog(const char* path) {
    static WidePath wide;
    if (!Widen(path, &wide)) return nullptr;
    HANDLE file = CreateFileW(wide.text, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // A pipe or a device is no log.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return nullptr;
    }
    // In text mode, as fopen(path, "a") opens it: a line ends in CR LF.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* log = _fdopen(fd, "a");
    if (log == nullptr) _close(fd);
    return log;
}

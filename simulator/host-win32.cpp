#include <windows.h>

#include <cstdio>
#include <cstring>

#include "simulator/host.h"

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochIn1601Ticks = 116444736000000000LL;

void SetSystemReason(char* reason, std::size_t capacity, DWORD error) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  reason, static_cast<DWORD>(capacity), nullptr);
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n')) reason[--length] = '\0';
    if (length == 0) std::snprintf(reason, capacity, "system error %lu", static_cast<unsigned long>(error));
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

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Makes each missing folder of path's parent.
bool MakeParentFolders(const char* path, char* reason, std::size_t capacity) {
    char folder[MAX_PATH * 4];
    std::size_t length = std::strlen(path);
    if (length >= sizeof folder) {
        SetSystemReason(reason, capacity, ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::memcpy(folder, path, length + 1);
    std::size_t end = length;
    while (end > 0 && !IsSeparator(folder[end - 1])) --end;
    if (end <= 1) return true;
    folder[end - 1] = '\0';
    // Past a drive ("C:\") or a share's name ("\\host\share\"), each separator ends a folder.
    std::size_t start = (folder[0] != '\0' && folder[1] == ':') ? 3 : 1;
    for (std::size_t i = start;; ++i) {
        bool last = folder[i] == '\0';
        if (!last && !IsSeparator(folder[i])) continue;
        char kept = folder[i];
        folder[i] = '\0';
        if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_ACCESS_DENIED) {
            char system[200];
            SetSystemReason(system, sizeof system, GetLastError());
            std::snprintf(reason, capacity, "cannot make the folder %s: %s", folder, system);
            return false;
        }
        folder[i] = kept;
        if (last) return true;
    }
}

bool WriteAll(HANDLE file, const char* data, std::size_t length) {
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) || written == 0) return false;
        data += written;
        length -= written;
    }
    return true;
}

// Renames over the old file. While another process reads or replaces that
// file the rename is refused for a moment, so it is tried again for a while.
bool MoveOver(const char* from, const char* to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 200) return false;
        Sleep(5);
        SetLastError(error);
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

bool HostDefaultStatePath(char* path, std::size_t capacity, char* reason, std::size_t reasonCapacity) {
    const char* appData = HostSetting("LOCALAPPDATA");
    if (appData == nullptr) {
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

ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length, char* reason,
                        std::size_t reasonCapacity) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ReadResult::Missing;
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            std::snprintf(reason, reasonCapacity, "it is a folder");
        else
            SetSystemReason(reason, reasonCapacity, error);
        return ReadResult::Failed;
    }
    *length = 0;
    while (*length < capacity) {
        DWORD got = 0;
        if (!ReadFile(file, data + *length, static_cast<DWORD>(capacity - *length), &got, nullptr)) {
            SetSystemReason(reason, reasonCapacity, GetLastError());
            CloseHandle(file);
            return ReadResult::Failed;
        }
        if (got == 0) break;
        *length += got;
    }
    CloseHandle(file);
    return ReadResult::Read;
}

bool HostReplaceFile(const char* path, const char* data, std::size_t length, char* reason,
                     std::size_t reasonCapacity) {
    if (!MakeParentFolders(path, reason, reasonCapacity)) return false;
    char temporary[MAX_PATH * 4 + 32];
    HANDLE file = INVALID_HANDLE_VALUE;
    // A name of this process's own; CREATE_NEW never takes over another's file.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        std::snprintf(temporary, sizeof temporary, "%s.tmp.%lu.%u", path,
                      static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        SetSystemReason(reason, reasonCapacity, GetLastError());
        return false;
    }
    bool written = WriteAll(file, data, length) && FlushFileBuffers(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (written && !MoveOver(temporary, path)) {
        written = false;
        error = GetLastError();
    }
    if (!written) {
        DeleteFileA(temporary);
        SetSystemReason(reason, reasonCapacity, error);
        return false;
    }
    return true;
}

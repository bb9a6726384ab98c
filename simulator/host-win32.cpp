/*
 * Gives the runtime its clock, time zone, path settings and file access on Windows. File paths
 * arrive in UTF-8 and are widened into static buffers, so these functions must not run on two
 * threads at once. Replacing a file makes its folders, removes what ended writers left, writes and
 * flushes a temporary file beside the target, then renames it over. The functions that take a
 * reason fill it when they fail, while opening a log only returns null.
 */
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

// The system's message ends in a line break, which is cut so that the text can stand inside a
// longer one. An error with no message, or one that does not fit, is given by its number.
void SetSystemReason(char* reason, std::size_t capacity, DWORD error) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  reason, static_cast<DWORD>(capacity), nullptr);
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n')) reason[--length] = '\0';
    if (length == 0) std::snprintf(reason, capacity, "system error %lu", static_cast<unsigned long>(error));
}

// The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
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

// At two bytes a character this takes 64 KiB, so its users keep it in static storage rather than
// on the stack.
struct WidePath {
    wchar_t text[kLongestWidePath];
};

// The length of -1 has the terminator converted too. Invalid UTF-8 fails instead of being
// replaced, which could name another file, and so does a path too long for the buffer.
bool Widen(const char* path, WidePath* wide) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide->text, kLongestWidePath) > 0;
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
    // Cuts the file's name off at the last separator. For "C:\a\b\clock" end is 7, which leaves
    // "C:\a\b". The loop below then starts at 3 and makes "C:\a" at index 4 and "C:\a\b" at index
    // 6.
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
        static WidePath wide;
        if (!Widen(folder, &wide)) {
            SetSystemReason(reason, capacity, ERROR_NO_UNICODE_TRANSLATION);
            return false;
        }
        // A folder that exists already is what is wanted. A refusal of access is passed over as
        // well, since an existing folder can answer so. If the folder is really absent, a later
        // step inside it fails and gives the reason.
        if (!CreateDirectoryW(wide.text, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
            GetLastError() != ERROR_ACCESS_DENIED) {
            char system[200];
            SetSystemReason(system, sizeof system, GetLastError());
            std::snprintf(reason, capacity, "cannot make the folder %s: %s", folder, system);
            return false;
        }
        // Puts the separator back, so that the next round sees the longer path.
        folder[i] = kept;
        if (last) return true;
    }
}

bool WriteAll(HANDLE file, const char* data, std::size_t length) {
    while (length > 0) {
        DWORD written = 0;
        // A write that succeeds with nothing written counts as a failure, or the loop would never
        // end.
        if (!WriteFile(file, data, static_cast<DWORD>(length), &written, nullptr) || written == 0) return false;
        data += written;
        length -= written;
    }
    return true;
}

// Renames over the old file. While another process reads or replaces that
// file the rename is refused for a moment, so it is tried again for a while.
bool MoveOver(const wchar_t* from, const wchar_t* to) {
    // At most 201 tries with 200 pauses of 5 ms, so about a second at least before giving up. Any
    // other error ends it at once, and the caller reads that error with GetLastError.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 200) return false;
        Sleep(5);
        SetLastError(error);
    }
}

// When a process started, as a FILETIME's ticks: with its number, it names
// the process among all that have had that number.
bool StartOf(HANDLE process, unsigned long long* start) {
    // GetProcessTimes needs all four places, though only the creation time is used.
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return false;
    *start = static_cast<unsigned long long>(TicksOf(created));
    return true;
}

// A temporary file is "<target>.tmp.<process>.<start>.<n>", <start> in 16
// hex digits: this reads the part after ".tmp.", or says it is no such name.
bool ParseWriter(const wchar_t* suffix, DWORD* process, unsigned long long* start) {
    const std::size_t digits = std::wcsspn(suffix, L"0123456789");
    const wchar_t* hex = suffix + digits + 1;
    // The order of these tests matters: hex points past the terminator when no '.' follows the
    // number, so it is read only after that check, and hex[16] only after 16 digits. Ten digits
    // are enough for the largest DWORD, 4294967295.
    if (digits == 0 || digits > 10 || suffix[digits] != L'.' || std::wcsspn(hex, L"0123456789abcdef") != 16 ||
        hex[16] != L'.')
        return false;
    // Skips the 16 digits and their '.'. In "1234.01d9abcdef012345.0" hex starts at index 5 and
    // count at 22, and nothing may follow the last number.
    const wchar_t* count = hex + 17;
    const std::size_t countDigits = std::wcsspn(count, L"0123456789");
    if (countDigits == 0 || count[countDigits] != L'\0') return false;
    *process = static_cast<DWORD>(std::wcstoul(suffix, nullptr, 10));
    *start = std::wcstoull(hex, nullptr, 16);
    return true;
}

// Whether the process that wrote a temporary file has ended: there is no
// process of its number, or it is another one that took the number since,
// or it has exited. One that cannot be looked at may still be writing.
bool WriterEnded(DWORD process, unsigned long long start) {
    // The first right is for the wait below, the second for reading the start time.
    HANDLE running = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    // This error is how OpenProcess says that no process has the number. Any other, such as a
    // refusal of access, keeps the file.
    if (running == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    unsigned long long started = 0;
    // A process that has exited can still be opened while someone holds a handle to it, so an
    // equal start time is not enough to call it running. The wait of 0 only asks and does not
    // block. If the start time cannot be read, the writer counts as running.
    const bool ended = StartOf(running, &started) &&
                       (started != start || WaitForSingleObject(running, 0) == WAIT_OBJECT_0);
    CloseHandle(running);
    return ended;
}

// Removes the temporary files that runs killed between making them and the
// rename left beside target: only names of this runtime's pattern, of a
// writer that has ended. (Wine shows one owner for every file, so the name
// alone says who made it.)
void RemoveLeftovers(const WidePath& target) {
    static WidePath pattern, leftover;
    const std::size_t length = std::wcslen(target.text);
    // The 7 are the six characters of ".tmp.*" and the terminator.
    if (length + 7 > kLongestWidePath) return;
    std::wmemcpy(pattern.text, target.text, length);
    std::wcscpy(pattern.text + length, L".tmp.*");
    // A search returns bare names, so the target's folder, with its separator, is kept to be put
    // in front of each.
    std::size_t folderLength = length;
    while (folderLength > 0 && target.text[folderLength - 1] != L'\\' && target.text[folderLength - 1] != L'/')
        --folderLength;
    const std::size_t nameLength = length - folderLength;
    std::wmemcpy(leftover.text, target.text, folderLength);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.text, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    // A continue in this loop goes to FindNextFileW, so a name passed over does not end the
    // search. WriterEnded comes after ParseWriter because it needs the numbers read there.
    do {
        DWORD process = 0;
        unsigned long long start = 0;
        // The search's pattern matches short names too: the long one must.
        if (std::wcsncmp(found.cFileName, target.text + folderLength, nameLength) != 0 ||
            std::wcsncmp(found.cFileName + nameLength, L".tmp.", 5) != 0 ||
            !ParseWriter(found.cFileName + nameLength + 5, &process, &start) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !WriterEnded(process, start) ||
            folderLength + std::wcslen(found.cFileName) + 1 > kLongestWidePath)
            continue;
        std::wcscpy(leftover.text + folderLength, found.cFileName);
        // The result is ignored: a file that cannot be removed now stays for a later replacement
        // to try again.
        DeleteFileW(leftover.text);
    } while (FindNextFileW(search, &found));
    FindClose(search);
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
    // The reverse shift: 0 seconds becomes kEpochIn1601Ticks, which is 1970-01-01 in UTC.
    FILETIME utcTime = FileTimeOf(utcSeconds * 10000000 + kEpochIn1601Ticks);
    SYSTEMTIME utc, wall;
    if (!FileTimeToSystemTime(&utcTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &wall))
        return false;
    *local = {wall.wYear, wall.wMonth, wall.wDay, wall.wHour, wall.wMinute, wall.wSecond};
    return true;
}

bool HostUtcFromLocal(const CivilTime& local, std::int64_t* utcSeconds) {
    // Zeroed so that the milliseconds, which CivilTime does not supply, are 0.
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
    static WidePath value;
    const DWORD length = GetEnvironmentVariableW(wideName, value.text, kLongestWidePath);
    // An empty variable also gives 0, so it counts as unset.
    if (length == 0) return PathSetting::Unset;
    // When the value does not fit, the call returns the size it needs, which is never below the
    // buffer's.
    if (length >= kLongestWidePath) return PathSetting::TooLong;
    // The count includes the terminator, so even an empty value would give 1. A result of 0 means
    // that the UTF-8 form does not fit in path.
    const int written = WideCharToMultiByte(CP_UTF8, 0, value.text, -1, path, static_cast<int>(capacity), nullptr,
                                            nullptr);
    return written > 0 ? PathSetting::Set : PathSetting::TooLong;
}

bool HostDefaultStatePath(char* path, std::size_t capacity, char* reason, std::size_t reasonCapacity) {
    char appData[MAX_PATH * 4];
    // A value too long for appData ends here too, with the same message as an unset one.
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

ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length, char* reason,
                        std::size_t reasonCapacity) {
    static WidePath wide;
    if (!Widen(path, &wide)) {
        SetSystemReason(reason, reasonCapacity, ERROR_NO_UNICODE_TRANSLATION);
        return ReadResult::Failed;
    }
    // Sharing all three kinds of access keeps this reader from barring others that open the file
    // to write or delete it meanwhile.
    HANDLE file = CreateFileW(wide.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Kept before GetFileAttributesW, which may set another error. Opening a folder this way
        // fails with a plain refusal of access, so its attributes are asked for to give a clearer
        // reason.
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ReadResult::Missing;
        DWORD attributes = GetFileAttributesW(wide.text);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            std::snprintf(reason, reasonCapacity, "it is a folder");
        else
            SetSystemReason(reason, reasonCapacity, error);
        return ReadResult::Failed;
    }
    *length = 0;
    // Reads until the end of the file or a full buffer. A longer file is cut without an error,
    // with *length equal to capacity, and no terminator is added.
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
    static WidePath target, temporary;
    if (!Widen(path, &target)) {
        SetSystemReason(reason, reasonCapacity, ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    // Done once the folder exists and before this run makes its own file. Files of this process
    // are left alone, since their writer is still running.
    RemoveLeftovers(target);
    char name[MAX_PATH * 4 + 32];
    HANDLE file = INVALID_HANDLE_VALUE;
    // A name of this process's own; CREATE_NEW never takes over another's file.
    unsigned long long start = 0;
    // If this fails, start stays 0 and the name still carries the process number.
    StartOf(GetCurrentProcess(), &start);
    // Only a name already in use leads to another try, with the next number at its end. Any other
    // error would meet the next name too.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        std::snprintf(name, sizeof name, "%s.tmp.%lu.%016llx.%u", path,
                      static_cast<unsigned long>(GetCurrentProcessId()), start, attempt);
        if (!Widen(name, &temporary)) break;
        // Sharing nothing keeps other processes from opening the file while it is half written.
        file = CreateFileW(temporary.text, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        SetSystemReason(reason, reasonCapacity, GetLastError());
        return false;
    }
    // Flushed before the rename, so that the target's name is not given to data still waiting to
    // reach the disk.
    bool written = WriteAll(file, data, length) && FlushFileBuffers(file);
    // Read before CloseHandle can change it, and used only when the write failed.
    DWORD error = GetLastError();
    // The file was opened without sharing, so it must be closed before it can be renamed.
    CloseHandle(file);
    if (written && !MoveOver(temporary.text, target.text)) {
        written = false;
        error = GetLastError();
    }
    if (!written) {
        // The target is untouched on this path, and only the temporary file goes.
        DeleteFileW(temporary.text);
        SetSystemReason(reason, reasonCapacity, error);
        return false;
    }
    return true;
}

std::FILE* HostOpenLog(const char* path) {
    static WidePath wide;
    if (!Widen(path, &wide)) return nullptr;
    // With the right to append but not to write elsewhere, each write goes to the file's current
    // end, even when several processes share the log. A missing file is made, a missing folder is
    // not.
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
    // Until the descriptor exists the handle must be closed directly. After that the descriptor
    // owns it, so _close below, or fclose by the caller, closes both.
    if (fd < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* log = _fdopen(fd, "a");
    if (log == nullptr) _close(fd);
    return log;
}

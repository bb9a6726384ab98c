// What the simulator needs of the OS it runs on; host-posix.cpp and
// host-win32.cpp implement it and the build picks one.
#ifndef CLOCKMATCH_SIMULATOR_HOST_H
#define CLOCKMATCH_SIMULATOR_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

struct CivilTime {
    int year, month, day, hour, minute, second;
};

// The OS clock in hundredths of a second since 1970-01-01 00:00:00 UTC.
std::int64_t HostNowHundredths();

// Conversions by the OS's local zone and its daylight-saving rules.
bool HostLocalFromUtc(std::int64_t utcSeconds, CivilTime* local);
bool HostUtcFromLocal(const CivilTime& local, std::int64_t* utcSeconds);
// The local zone's standard offset in minutes east of UTC, and whether it
// has daylight-saving time.
void HostLocalZone(std::int32_t* standardMinutesEast, bool* observesDst);

// A setting from the environment; null when unset or empty. The same on
// every OS, so it is defined here once.
inline const char* HostSetting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// A setting that names a path, whole (on Windows from the environment's
// UTF-16 and as UTF-8, the form every path here takes).
enum class PathSetting { Unset, Set, TooLong };
PathSetting HostPathSetting(const char* name, char* path, std::size_t capacity);

// The per-user place for the state file; false, with a reason, when none.
bool HostDefaultStatePath(char* path, std::size_t capacity, char* reason, std::size_t reasonCapacity);

enum class ReadResult { Read, Missing, Failed };
// Reads up to capacity bytes of a file; *length tells how many.
ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length,
                        char* reason, std::size_t reasonCapacity);
// Replaces a file whole: a temporary file in the same folder (made when
// missing), renamed over the old one, so that a run killed at any moment
// leaves the old file or the new one. The temporary files that killed runs
// left are removed first. On failure the old file is untouched and no
// temporary file is left.
bool HostReplaceFile(const char* path, const char* data, std::size_t length, char* reason,
                     std::size_t reasonCapacity);
// Opens a log to append to, made when missing; null when it cannot be, or
// is not a regular file.
std::FILE* HostOpenLog(const char* path);
//
// On POSIX all three walk the path by descriptors: each folder a name is
// looked up in must be one that only the caller and root may change (or
// sticky, and then what is found there must be theirs), a symbolic link is
// followed only when it belongs to the caller or to root, and the file is
// taken only as a regular file of theirs with no other name. A replacement
// is saved 0644, under a lock file beside it. On Windows a rename replaces a
// link itself and nothing is followed on a write.

#endif

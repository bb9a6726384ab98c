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

// The per-user place for the state file when NNOTES_SIM_STATE is unset:
// `below` the first of these settings that is set.
struct StateHome {
    const char* setting;  // null: no more
    const char* below;
};
extern const StateHome kStateHomes[2];

// Judges where a file of the runtime's (its state, its log) may be, before
// anything there is read or written: Own, with the path every link resolved
// in `resolved`; else the reason, its words before the path they name:
// Refused by the rule, or Failed for the OS's reason. Missing folders on the
// way are made (0700) when makeFolders. On POSIX the file's folder must be
// the caller's and every folder on the way the caller's or root's, with
// nobody else able to write it (host-posix.cpp says more). On Windows the
// folder named is trusted as the caller's own.
enum class Place { Own, Refused, Failed };
Place HostOwnPlace(const char* path, bool makeFolders, char* resolved, std::size_t capacity, char* reason,
                   std::size_t reasonCapacity);

// The longest state file the runtime reads; Windows writes every state at
// this length, over whatever was there.
constexpr std::size_t kStateRecordBytes = 64;

// What follows takes a path HostOwnPlace has judged.
enum class ReadResult { Read, Missing, Failed };
// Reads up to capacity bytes of a file; *length tells how many.
ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length,
                        char* reason, std::size_t reasonCapacity);
// Replaces a file whole, one writer at a time, so that a run killed at any
// moment leaves the old file or the new one. On failure the old file is
// untouched.
bool HostReplaceFile(const char* path, const char* data, std::size_t length, char* reason,
                     std::size_t reasonCapacity);
// Opens a log to append to, made when missing; null when it cannot be, or
// is not a regular file.
std::FILE* HostOpenLog(const char* path);

#endif

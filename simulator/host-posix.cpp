#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "simulator/host.h"

namespace {

constexpr mode_t kStateMode = 0644;  // the state a set writes: its owner writes it, anyone may read it
constexpr int kMostLinks = 40;       // as the kernel allows, past which a path is a loop

// The reason, its words before the path; `result`, for returning at once.
template <typename Result>
Result Said(Result result, char* reason, std::size_t capacity, const char* words, const char* path) {
    std::snprintf(reason, capacity, "%s: %s", words, path);
    return result;
}

Place Failed(char* reason, std::size_t capacity, int error, const char* path) {
    return Said(Place::Failed, reason, capacity, std::strerror(error), path);
}

// Why `folder` may not hold the next name on the way, or null, as OpenSSH
// judges the folders above a user's files: it is the caller's or root's
// (the file's own folder the caller's alone), and no one else may write it;
// but a folder of root's with the sticky bit, as /tmp, may lie directly
// above a folder of the caller's own, whose name nobody else can take away
// there. `next` is the name's status, null when nothing is there yet.
const char* FolderRefusal(const struct stat& folder, bool holdsTheFile, const struct stat* next) {
    const bool sharedSticky = folder.st_uid == 0 && (folder.st_mode & S_ISVTX) != 0;
    if (sharedSticky && !holdsTheFile && (next == nullptr || (S_ISDIR(next->st_mode) && next->st_uid == geteuid())))
        return nullptr;
    // Who may write it is said first, so that root and its users are told alike.
    if ((folder.st_mode & S_IWOTH) != 0)
        return holdsTheFile ? "its folder is writable by others" : "a folder above it is writable by others";
    if ((folder.st_mode & S_IWGRP) != 0)
        return holdsTheFile ? "its folder is writable by its group" : "a folder above it is writable by its group";
    if (folder.st_uid != geteuid() && (holdsTheFile || folder.st_uid != 0))
        return holdsTheFile ? "its folder belongs to another user" : "a folder above it belongs to another user";
    return nullptr;
}

}  // namespace

// Walks the path one name at a time from the top, following links as the
// kernel would, and judges every folder met, as written and as the links
// lead: a link in a folder others may write is refused whoever owns it,
// since another may have put it there, or given it a new name there.
Place HostOwnPlace(const char* path, bool makeFolders, char* resolved, std::size_t capacity, char* reason,
                   std::size_t reasonCapacity) {
    char pending[2 * PATH_MAX];  // what is left to walk, from the top
    char done[PATH_MAX] = "/";   // the folder reached, every link resolved
    char here[PATH_MAX] = "";
    if (path[0] != '/' && getcwd(here, sizeof here) == nullptr) return Failed(reason, reasonCapacity, errno, ".");
    if (std::snprintf(pending, sizeof pending, "%s/%s", here, path) >= static_cast<int>(sizeof pending))
        return Failed(reason, reasonCapacity, ENAMETOOLONG, path);
    for (int links = 0;;) {
        const char* at = pending + std::strspn(pending, "/");
        const std::size_t length = std::strcspn(at, "/");
        const char* rest = at + length;
        const bool last = rest[std::strspn(rest, "/")] == '\0';
        if (length == 0) return Failed(reason, reasonCapacity, EISDIR, path);
        if (at[0] == '.' && (length == 1 || (length == 2 && at[1] == '.'))) {
            char* slash = std::strrchr(done, '/');  // ".." takes the last name off; "/" stays
            if (length == 2) slash[slash == done ? 1 : 0] = '\0';
            std::memmove(pending, rest, std::strlen(rest) + 1);
            continue;
        }
        struct stat folder, entry;
        char next[PATH_MAX];
        if (std::snprintf(next, sizeof next, "%s/%.*s", std::strcmp(done, "/") == 0 ? "" : done,
                          static_cast<int>(length), at) >= static_cast<int>(sizeof next))
            return Failed(reason, reasonCapacity, ENAMETOOLONG, path);
        if (lstat(done, &folder) != 0) return Failed(reason, reasonCapacity, errno, done);
        bool found = lstat(next, &entry) == 0;
        if (!found && errno != ENOENT) return Failed(reason, reasonCapacity, errno, next);
        if (found && S_ISLNK(entry.st_mode)) {
            const bool othersMayWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            if (const char* refusal = othersMayWrite ? "a folder others may write holds a symbolic link on its way"
                                                     : FolderRefusal(folder, last, &entry))
                return Said(Place::Refused, reason, reasonCapacity, refusal, done);
            char target[PATH_MAX], spliced[2 * PATH_MAX];
            const ssize_t got = readlink(next, target, sizeof target - 1);
            if (got < 0 || ++links > kMostLinks) return Failed(reason, reasonCapacity, got < 0 ? errno : ELOOP, next);
            target[got] = '\0';
            if (std::snprintf(spliced, sizeof spliced, "%s%s", target, rest) >= static_cast<int>(sizeof spliced))
                return Failed(reason, reasonCapacity, ENAMETOOLONG, path);
            std::memcpy(pending, spliced, sizeof spliced);
            if (target[0] == '/') std::strcpy(done, "/");
            continue;
        }
        if (const char* refusal = FolderRefusal(folder, last, found ? &entry : nullptr))
            return Said(Place::Refused, reason, reasonCapacity, refusal, done);
        if (last || (!found && !makeFolders))  // the file's place, or nothing there yet to judge
            return std::snprintf(resolved, capacity, "%s%s", next, last ? "" : rest) < static_cast<int>(capacity)
                       ? Place::Own
                       : Failed(reason, reasonCapacity, ENAMETOOLONG, path);
        // Made, then judged as found, with whatever another may have put there first.
        if (!found && mkdir(next, 0700) != 0 && errno != EEXIST) return Failed(reason, reasonCapacity, errno, next);
        if (!found) continue;
        if (!S_ISDIR(entry.st_mode)) return Failed(reason, reasonCapacity, ENOTDIR, next);
        std::memcpy(done, next, sizeof done);
        std::memmove(pending, rest, std::strlen(rest) + 1);
    }
}

std::int64_t HostNowHundredths() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 100 + now.tv_nsec / 10000000;
}

bool HostLocalFromUtc(std::int64_t utcSeconds, CivilTime* local) {
    auto seconds = static_cast<std::time_t>(utcSeconds);
    std::tm fields;
    if (localtime_r(&seconds, &fields) == nullptr) return false;
    *local = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
    return true;
}

bool HostUtcFromLocal(const CivilTime& local, std::int64_t* utcSeconds) {
    std::tm fields{local.second, local.minute, local.hour, local.day, local.month - 1, local.year - 1900, 0, 0, -1,
                   0, nullptr};
    errno = 0;
    *utcSeconds = std::mktime(&fields);
    return *utcSeconds != -1 || errno == 0;  // -1 is a moment too, a second before 1970
}

void HostLocalZone(std::int32_t* standardMinutesEast, bool* observesDst) {
    tzset();  // NOLINT(concurrency-mt-unsafe): the runtime runs on one thread
    *standardMinutesEast = static_cast<std::int32_t>(-timezone / 60);
    *observesDst = daylight != 0;
}

PathSetting HostPathSetting(const char* name, char* path, std::size_t capacity) {
    const char* value = HostSetting(name);
    if (value == nullptr) return PathSetting::Unset;
    return std::snprintf(path, capacity, "%s", value) < static_cast<int>(capacity) ? PathSetting::Set
                                                                                  : PathSetting::TooLong;
}

const StateHome kStateHomes[2] = {{"XDG_STATE_HOME", "/nnotes-sim/clock"}, {"HOME", "/.local/state/nnotes-sim/clock"}};

ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length, char* reason,
                        std::size_t reasonCapacity) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return ReadResult::Missing;
    const ssize_t got = fd >= 0 ? read(fd, data, capacity) : -1;  // a regular file: all there is, up to capacity
    const int error = errno;
    if (fd >= 0) close(fd);
    *length = got > 0 ? static_cast<std::size_t>(got) : 0;
    return got >= 0 ? ReadResult::Read : Said(ReadResult::Failed, reason, reasonCapacity, std::strerror(error), path);
}

// Opened without waiting, and kept only when it is a regular file: a fifo
// or a device is no log.
std::FILE* HostOpenLog(const char* path) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat status;
    std::FILE* log = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? fdopen(fd, "a") : nullptr;
    if (log == nullptr && fd >= 0) close(fd);
    return log;
}

// Writers of one state take turns by its lock, "<state>.lock". Under it,
// "<state>.tmp" (made anew: a killed run's goes) is written, flushed and
// renamed over the state, so that a run killed at any moment leaves the old
// state or the new one.
bool HostReplaceFile(const char* path, const char* data, std::size_t length, char* reason,
                     std::size_t capacity) {
    char lockPath[PATH_MAX], temporary[PATH_MAX];
    std::snprintf(lockPath, sizeof lockPath, "%s.lock", path);
    std::snprintf(temporary, sizeof temporary, "%s.tmp", path);
    const int lock = open(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) return Said(false, reason, capacity, std::strerror(errno), lockPath);
    flock(lock, LOCK_EX);  // fails only where files take no locks, and there the rename still keeps the state whole
    unlink(temporary);
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kStateMode);
    bool written = fd >= 0 && fchmod(fd, kStateMode) == 0;
    for (std::size_t put = 0; written && put < length;) {
        const ssize_t wrote = write(fd, data + put, length - put);  // a short write says why on the next (EFBIG)
        written = wrote > 0;
        put += written ? static_cast<std::size_t>(wrote) : 0;
    }
    written = written && fsync(fd) == 0;
    const bool closed = fd >= 0 && close(fd) == 0;
    const bool renamed = written && closed && rename(temporary, path) == 0;
    const int error = errno;
    if (!renamed) unlink(temporary);
    close(lock);
    return renamed || Said(false, reason, capacity, std::strerror(error), path);
}

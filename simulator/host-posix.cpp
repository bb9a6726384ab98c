#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "simulator/host.h"

namespace {

// The state a set writes: its owner writes it, anyone may read it.
constexpr mode_t kStateMode = 0644;
constexpr int kMostLinks = 40;  // as the kernel allows, past which a path is a loop

bool Fail(char* reason, std::size_t capacity, const char* words, const char* path) {
    std::snprintf(reason, capacity, "%s: %s", words, path);
    return false;
}

bool FailWith(char* reason, std::size_t capacity, int error, const char* path) {
    return Fail(reason, capacity, std::strerror(error), path);
}

Place Refused(char* reason, std::size_t capacity, const char* words, const char* path) {
    Fail(reason, capacity, words, path);
    return Place::Refused;
}

Place Failed(char* reason, std::size_t capacity, int error, const char* path) {
    FailWith(reason, capacity, error, path);
    return Place::Failed;
}

bool OthersMayWrite(const struct stat& folder) {
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether `folder` may hold the next name on the way, as OpenSSH judges the
// folders above a user's files: it is the caller's or root's (the state's
// own folder the caller's alone), and no one else may write it; but a
// folder of root's with the sticky bit, as /tmp, may lie directly above a
// folder of the caller's own, where nobody else can take that folder's name
// away. `next` is the name's status, null when there is nothing there yet.
const char* FolderRefusal(const struct stat& folder, bool holdsTheFile, const struct stat* next) {
    const uid_t caller = geteuid();
    if (folder.st_uid != caller && (holdsTheFile || folder.st_uid != 0))
        return holdsTheFile ? "its folder belongs to another user" : "a folder above it belongs to another user";
    if (!OthersMayWrite(folder)) return nullptr;
    const bool sharedSticky = folder.st_uid == 0 && (folder.st_mode & S_ISVTX) != 0;
    if (sharedSticky && !holdsTheFile && (next == nullptr || (S_ISDIR(next->st_mode) && next->st_uid == caller)))
        return nullptr;
    if (holdsTheFile)
        return (folder.st_mode & S_IWOTH) != 0 ? "its folder is writable by others" : "its folder is writable by its group";
    return (folder.st_mode & S_IWOTH) != 0 ? "a folder above it is writable by others"
                                          : "a folder above it is writable by its group";
}

// `path` with its last name taken off; "/" stays "/".
void ToParent(char* path) {
    char* slash = std::strrchr(path, '/');
    if (slash == path)
        path[1] = '\0';
    else if (slash != nullptr)
        *slash = '\0';
}

bool Append(char* path, std::size_t capacity, const char* name, std::size_t length) {
    const std::size_t used = std::strlen(path);
    const bool top = used == 1 && path[0] == '/';
    if (used + length + 2 > capacity) return false;
    if (!top) path[used] = '/';
    std::memcpy(path + used + (top ? 0 : 1), name, length);
    path[used + (top ? 0 : 1) + length] = '\0';
    return true;
}

// Writers of one state take turns by its lock, "<state>.lock": another run
// holds it for milliseconds, and one that holds it for long is not to hang
// this one.
int Lock(const char* lockPath, char* reason, std::size_t capacity) {
    const int lock = open(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
        FailWith(reason, capacity, errno, lockPath);
        return -1;
    }
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) return lock;
        const timespec pause = {0, 10L * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    close(lock);
    Fail(reason, capacity, "another run has held its lock for 5 s", lockPath);
    return -1;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Under the lock: "<state>.tmp" (made anew: a killed run's goes) written, flushed
// and renamed over the state, then the folder flushed, so that a run
// killed at any moment leaves the old state or the new one.
bool WriteAndRename(const char* path, const char* data, std::size_t length, char* reason, std::size_t capacity) {
    char lockPath[PATH_MAX], temporary[PATH_MAX];
    std::snprintf(lockPath, sizeof lockPath, "%s.lock", path);
    std::snprintf(temporary, sizeof temporary, "%s.tmp", path);
    const int lock = Lock(lockPath, reason, capacity);
    if (lock < 0) return false;
    unlink(temporary);
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kStateMode);
    bool written = fd >= 0 && fchmod(fd, kStateMode) == 0 && WriteAll(fd, data, length) && fsync(fd) == 0;
    int error = errno;
    if (fd >= 0 && close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary, path) != 0) {
        written = false;
        error = errno;
    }
    if (fd >= 0 && !written) unlink(temporary);
    if (written) {
        char folder[PATH_MAX];
        std::snprintf(folder, sizeof folder, "%s", path);
        ToParent(folder);
        const int opened = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened >= 0) {
            fsync(opened);  // so that the rename survives a crash
            close(opened);
        }
    } else {
        FailWith(reason, capacity, error, path);
    }
    close(lock);
    return written;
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
        if (length == 1 && at[0] == '.') {
            std::memmove(pending, rest, std::strlen(rest) + 1);
            continue;
        }
        if (length == 2 && at[0] == '.' && at[1] == '.') {
            ToParent(done);
            std::memmove(pending, rest, std::strlen(rest) + 1);
            continue;
        }
        struct stat folder, entry;
        char next[PATH_MAX];
        std::snprintf(next, sizeof next, "%s", done);
        if (!Append(next, sizeof next, at, length)) return Failed(reason, reasonCapacity, ENAMETOOLONG, path);
        if (lstat(done, &folder) != 0) return Failed(reason, reasonCapacity, errno, done);
        bool found = lstat(next, &entry) == 0;
        if (!found && errno != ENOENT) return Failed(reason, reasonCapacity, errno, next);
        if (found && S_ISLNK(entry.st_mode)) {
            if (OthersMayWrite(folder))
                return Refused(reason, reasonCapacity, "a symbolic link on its way lies in a folder others may write",
                            next);
            if (const char* refusal = FolderRefusal(folder, last, &entry))
                return Refused(reason, reasonCapacity, refusal, done);
            char target[PATH_MAX], spliced[2 * PATH_MAX];
            const ssize_t got = readlink(next, target, sizeof target - 1);
            if (got < 0) return Failed(reason, reasonCapacity, errno, next);
            if (++links > kMostLinks) return Failed(reason, reasonCapacity, ELOOP, path);
            target[got] = '\0';
            if (std::snprintf(spliced, sizeof spliced, "%s%s", target, rest) >= static_cast<int>(sizeof spliced))
                return Failed(reason, reasonCapacity, ENAMETOOLONG, path);
            std::memcpy(pending, spliced, sizeof spliced);
            if (target[0] == '/') std::strcpy(done, "/");
            continue;
        }
        if (const char* refusal = FolderRefusal(folder, last, found ? &entry : nullptr))
            return Refused(reason, reasonCapacity, refusal, done);
        if (last) {
            if (std::snprintf(resolved, capacity, "%s", next) >= static_cast<int>(capacity))
                return Failed(reason, reasonCapacity, ENAMETOOLONG, path);
            return Place::Own;
        }
        if (!found && !makeFolders) {  // nothing there yet, and nothing to judge
            if (std::snprintf(resolved, capacity, "%s%s", next, rest) >= static_cast<int>(capacity))
                return Failed(reason, reasonCapacity, ENAMETOOLONG, path);
            return Place::Own;
        }
        if (!found) {
            // Made, then judged as found, with whatever another may have put there first.
            if (mkdir(next, 0700) != 0 && errno != EEXIST) return Failed(reason, reasonCapacity, errno, next);
            continue;
        }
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
    *local = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
              fields.tm_hour,        fields.tm_min,     fields.tm_sec};
    return true;
}

bool HostUtcFromLocal(const CivilTime& local, std::int64_t* utcSeconds) {
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    fields.tm_isdst = -1;
    errno = 0;
    std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) return false;
    *utcSeconds = seconds;
    return true;
}

void HostLocalZone(std::int32_t* standardMinutesEast, bool* observesDst) {
    // The zone is the OS's as the runtime started: localtime_r need not read
    // TZ again, so neither does this.
    static bool zoneRead = false;
    if (!zoneRead) tzset();  // NOLINT(concurrency-mt-unsafe): the runtime runs on one thread
    zoneRead = true;
    *standardMinutesEast = static_cast<std::int32_t>(-timezone / 60);
    *observesDst = daylight != 0;
}

PathSetting HostPathSetting(const char* name, char* path, std::size_t capacity) {
    const char* value = HostSetting(name);
    if (value == nullptr) return PathSetting::Unset;
    return std::snprintf(path, capacity, "%s", value) < static_cast<int>(capacity) ? PathSetting::Set
                                                                                  : PathSetting::TooLong;
}

bool HostDefaultStatePath(char* path, std::size_t capacity, char* reason, std::size_t reasonCapacity) {
    const char* stateHome = HostSetting("XDG_STATE_HOME");
    const char* home = HostSetting("HOME");
    int written;
    if (stateHome != nullptr && stateHome[0] == '/')
        written = std::snprintf(path, capacity, "%s/nnotes-sim/clock", stateHome);
    else if (home != nullptr)
        written = std::snprintf(path, capacity, "%s/.local/state/nnotes-sim/clock", home);
    else
        return std::snprintf(reason, reasonCapacity, "set NNOTES_SIM_STATE, XDG_STATE_HOME or HOME") < 0;
    if (written < 0 || static_cast<std::size_t>(written) >= capacity)
        return std::snprintf(reason, reasonCapacity, "its path would be too long") < 0;
    return true;
}

ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length, char* reason,
                        std::size_t reasonCapacity) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return ReadResult::Missing;
    const ssize_t got = fd >= 0 ? read(fd, data, capacity) : -1;  // a regular file: all there is, up to capacity
    const int error = errno;
    if (fd >= 0) close(fd);
    if (got < 0) {
        FailWith(reason, reasonCapacity, error, path);
        return ReadResult::Failed;
    }
    *length = static_cast<std::size_t>(got);
    return ReadResult::Read;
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

bool HostReplaceFile(const char* path, const char* data, std::size_t length, char* reason,
                     std::size_t reasonCapacity) {
    // Past a file-size limit a write is to fail with EFBIG, not to end the
    // process that the runtime lives in.
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous);
    const bool replaced = WriteAndRename(path, data, length, reason, reasonCapacity);
    sigaction(SIGXFSZ, &previous, nullptr);
    return replaced;
}

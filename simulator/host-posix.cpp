#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "simulator/host.h"

namespace {

// The state a set writes: its owner writes it, anyone may read it (another
// user's /d, say). Chosen here, never copied from a file found by name.
constexpr mode_t kStateMode = 0644;
constexpr int kMostLinks = 40;  // as the kernel allows, past which a path is a loop

// printf into the caller's reason; false, for returning at once.
bool Fail(char* reason, std::size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Fail(char* reason, std::size_t capacity, const char* format, ...) {  // NOLINT(cert-dcl50-cpp): printf-style
    std::va_list arguments;
    va_start(arguments, format);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above; the analyzer loses it
    std::vsnprintf(reason, capacity, format, arguments);
    va_end(arguments);
    return false;
}

bool FailWith(char* reason, std::size_t capacity, int error) {
    return Fail(reason, capacity, "%s", std::strerror(error));
}

// Only the caller and root are trusted not to swap what a folder holds.
bool Trusted(uid_t owner) {
    return owner == geteuid() || owner == 0;
}

const char* UserName(uid_t user) {
    static char number[24];
    const struct passwd* entry = getpwuid(user);  // NOLINT(concurrency-mt-unsafe): the runtime runs on one thread
    if (entry != nullptr) return entry->pw_name;
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(user));
    return number;
}

// Whether a group is its owner's own, by the user-private-group convention:
// named as the owner is, with no other member listed. (Access control lists
// are not read: the rule is the mode bits'.)
bool OwnersOwnGroup(const struct stat& folder, const char** name) {
    const struct group* group = getgrgid(folder.st_gid);  // NOLINT(concurrency-mt-unsafe): one thread
    *name = group != nullptr ? group->gr_name : "of another number";
    if (group == nullptr || std::strcmp(group->gr_name, UserName(folder.st_uid)) != 0) return false;
    for (char** member = group->gr_mem; *member != nullptr; ++member)
        if (std::strcmp(*member, group->gr_name) != 0) return false;
    return true;
}

// A descriptor, closed as it goes out of scope unless handed on.
struct Descriptor {
    int fd;
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
    int Release() {
        const int kept = fd;
        fd = -1;
        return kept;
    }
};

// The folder holding a file the runtime reads or writes, open, and the
// file's name in it: every step after the walk works relative to the open
// folder, so nobody can swap a folder between a check and a write.
struct Place {
    int folder = -1;                // O_PATH: looked in, never read
    struct stat status{};           // of folder
    char shown[PATH_MAX] = "";      // the folder's path, for messages; "" for the top
    char name[NAME_MAX + 1] = "";   // the last name reached, which may not exist yet
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
        if (folder >= 0) close(folder);
    }
    const char* Shown() const { return shown[0] != '\0' ? shown : "/"; }
    // Makes `opened` the folder walked in; false when it is not open.
    bool Enter(int opened) {
        if (folder >= 0) close(folder);
        folder = opened;
        return opened >= 0 && fstat(opened, &status) == 0;
    }
};

// A folder may be changed by no other user than the caller and root: it is
// theirs, and neither others nor its group (unless the owner's own) may
// write it, unless it is sticky, where others may add names but not take
// away or rename those of others.
bool FolderTrusted(const Place& place, char* reason, std::size_t capacity) {
    const struct stat& folder = place.status;
    if (!Trusted(folder.st_uid))
        return Fail(reason, capacity, "the folder %s belongs to %s, another user, who may change what it holds",
                    place.Shown(), UserName(folder.st_uid));
    if ((folder.st_mode & S_ISVTX) != 0 || (folder.st_mode & (S_IWOTH | S_IWGRP)) == 0) return true;
    if ((folder.st_mode & S_IWOTH) != 0)
        return Fail(reason, capacity, "the folder %s, of %s, may be written by other users and has no sticky bit",
                    place.Shown(), UserName(folder.st_uid));
    const char* group = nullptr;
    return OwnersOwnGroup(folder, &group) ||
           Fail(reason, capacity, "the folder %s, of %s, may be written by the group %s and has no sticky bit",
                place.Shown(), UserName(folder.st_uid), group);
}

// In a sticky folder another user may have put anything under the name
// looked for: what is not the caller's or root's is refused.
bool EntryTrusted(const Place& place, const struct stat& entry, char* reason, std::size_t capacity) {
    return (place.status.st_mode & S_ISVTX) == 0 || Trusted(entry.st_uid) ||
           Fail(reason, capacity, "%s/%s belongs to %s, another user, in the sticky folder %s", place.shown,
                place.name, UserName(entry.st_uid), place.Shown());
}

// Puts what the link `link` (open, its status `status`) names in front of
// `rest`, what is left to walk, in `pending`, and goes back to the top for
// an absolute one: only a link of the caller's or root's is followed.
bool FollowLink(Place* place, int link, const struct stat& status, const char* rest, char (&pending)[2 * PATH_MAX],
                char* reason, std::size_t capacity) {
    if (!Trusted(status.st_uid))
        return Fail(reason, capacity, "the symbolic link %s/%s belongs to %s, another user, and only links of your "
                    "own or root's are followed", place->shown, place->name, UserName(status.st_uid));
    char target[PATH_MAX], next[2 * PATH_MAX];
    const ssize_t length = readlinkat(link, "", target, sizeof target - 1);
    if (length < 0) return FailWith(reason, capacity, errno);
    target[length] = '\0';
    if (std::snprintf(next, sizeof next, "%s%s", target, rest) >= static_cast<int>(sizeof next))
        return FailWith(reason, capacity, ENAMETOOLONG);
    std::memcpy(pending, next, sizeof next);
    if (target[0] != '/') return true;
    place->shown[0] = '\0';
    return place->Enter(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)) || FailWith(reason, capacity, errno);
}

// Walks path one name at a time, as the kernel does, each name opened from
// the folder above it without following it and checked on what was opened:
// every folder looked in must be trusted, and a link is followed as
// FollowLink says, read on the descriptor it was checked on. A missing
// folder on the way is made (0700) when makeFolders, or *missing is set.
// True leaves the last name's folder open and the name in place->name.
bool Walk(const char* path, bool makeFolders, Place* place, bool* missing, char* reason, std::size_t capacity) {
    *missing = false;
    char pending[2 * PATH_MAX];  // what is left to walk
    if (std::snprintf(pending, sizeof pending, "%s", path) >= static_cast<int>(sizeof pending))
        return FailWith(reason, capacity, ENAMETOOLONG);
    const bool fromTop = path[0] == '/';
    std::snprintf(place->shown, sizeof place->shown, "%s", fromTop ? "" : ".");
    if (!place->Enter(open(fromTop ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)))
        return FailWith(reason, capacity, errno);
    for (int links = 0;;) {
        const char* at = pending + std::strspn(pending, "/");
        const std::size_t length = std::strcspn(at, "/");
        if (length == 0) return FailWith(reason, capacity, EISDIR);
        if (length > NAME_MAX) return FailWith(reason, capacity, ENAMETOOLONG);
        if (!FolderTrusted(*place, reason, capacity)) return false;
        std::memcpy(place->name, at, length);
        place->name[length] = '\0';
        const char* rest = at + length;
        const bool last = rest[std::strspn(rest, "/")] == '\0';

        Descriptor entry(openat(place->folder, place->name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.fd < 0 && errno == ENOENT) {
            if (last) return true;  // a file yet to be made
            if (!makeFolders) {
                *missing = true;
                return false;
            }
            if (mkdirat(place->folder, place->name, 0700) != 0 && errno != EEXIST)
                return Fail(reason, capacity, "cannot make the folder %s/%s: %s", place->shown, place->name,
                            std::strerror(errno));
            entry.fd = openat(place->folder, place->name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        struct stat status;
        if (entry.fd < 0 || fstat(entry.fd, &status) != 0) return FailWith(reason, capacity, errno);
        if (!EntryTrusted(*place, status, reason, capacity)) return false;
        if (S_ISLNK(status.st_mode)) {
            if (++links > kMostLinks) return FailWith(reason, capacity, ELOOP);
            if (!FollowLink(place, entry.fd, status, rest, pending, reason, capacity)) return false;
            continue;
        }
        if (last) return true;  // checked again as it is opened
        if (!S_ISDIR(status.st_mode)) return FailWith(reason, capacity, ENOTDIR);
        const std::size_t shownLength = std::strlen(place->shown);
        if (std::snprintf(place->shown + shownLength, sizeof place->shown - shownLength, "/%s", place->name) >=
            static_cast<int>(sizeof place->shown - shownLength))
            return FailWith(reason, capacity, ENAMETOOLONG);
        if (!place->Enter(entry.Release())) return FailWith(reason, capacity, errno);
        std::memmove(pending, rest, std::strlen(rest) + 1);
    }
}

// Opens the file a walk reached, taking only a regular file of the caller's
// or root's with no other name: never a link (another has put it there
// since the walk), a fifo or a device (opened without blocking, then
// refused), nor a hard link, which carries its target's owner. -1 with
// errno ENOENT when there is no file.
int OpenReached(const Place& place, int flags, char* reason, std::size_t capacity) {
    const int fd = openat(place.folder, place.name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        FailWith(reason, capacity, error);
        errno = error;
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0)
        FailWith(reason, capacity, errno);
    else if (S_ISDIR(status.st_mode))
        FailWith(reason, capacity, EISDIR);
    else if (!S_ISREG(status.st_mode))
        Fail(reason, capacity, "not a regular file");
    else if (!EntryTrusted(place, status, reason, capacity))
        ;  // the reason is given
    else if (!Trusted(status.st_uid))
        Fail(reason, capacity, "it belongs to %s, another user", UserName(status.st_uid));
    else if (status.st_nlink != 1)
        Fail(reason, capacity, "it has other names (hard links), which may be another user's");
    else
        return fd;
    close(fd);
    errno = EPERM;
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

// Writers of one state take turns by its lock file: the caller's own, 0600,
// so that no other user can open it to hold it. A name taken by anything
// else is refused, not waited for. Another run holds it for milliseconds;
// one that holds it for seconds is not to hang this one.
int Lock(const Place& place, char* reason, std::size_t capacity) {
    char name[PATH_MAX];
    std::snprintf(name, sizeof name, "%s.lock", place.name);
    // Made anew, or else opened as it is, so that whatever holds the name is
    // looked at rather than written through.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Descriptor lock(openat(place.folder, name, kFlags | O_CREAT | O_EXCL, 0600));
    if (lock.fd < 0 && errno == EEXIST) lock.fd = openat(place.folder, name, kFlags);
    struct stat status;
    if (lock.fd < 0 || fstat(lock.fd, &status) != 0) {
        Fail(reason, capacity, "cannot open the lock %s/%s: %s", place.shown, name, std::strerror(errno));
        return -1;
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || status.st_nlink != 1 ||
        (status.st_mode & 077) != 0) {
        Fail(reason, capacity, "the lock %s/%s is not a file of the caller's alone", place.shown, name);
        return -1;
    }
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (flock(lock.fd, LOCK_EX | LOCK_NB) == 0) return lock.Release();
        const timespec pause = {0, 10L * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    Fail(reason, capacity, "the lock %s/%s is held by another run", place.shown, name);
    return -1;
}

// The new state's file beside the old, "<state>.tmp". Under the lock no
// other run is writing one, so one already there is a killed run's when it
// is the caller's: it is removed. Anything else of that name is another's,
// and O_EXCL refuses to take it over.
int CreateTemporary(const Place& place, char (&name)[PATH_MAX]) {
    std::snprintf(name, sizeof name, "%s.tmp", place.name);  // NAME_MAX + 4 fits
    struct stat left;
    if (fstatat(place.folder, name, &left, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(left.st_mode) &&
        left.st_uid == geteuid())
        unlinkat(place.folder, name, 0);
    return openat(place.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Under the lock: a new file, written, flushed and renamed over the old one,
// then the folder flushed. A run killed at any moment leaves the old state
// or the new one.
bool WriteAndRename(const Place& place, const char* data, std::size_t length, char* reason, std::size_t capacity) {
    const int lock = Lock(place, reason, capacity);
    if (lock < 0) return false;
    char temporary[PATH_MAX];
    const int fd = CreateTemporary(place, temporary);
    bool written = fd >= 0 && fchmod(fd, kStateMode) == 0 && WriteAll(fd, data, length) && fsync(fd) == 0;
    int error = errno;
    if (fd >= 0 && close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && renameat(place.folder, temporary, place.folder, place.name) != 0) {
        written = false;
        error = errno;
    }
    if (fd >= 0 && !written) unlinkat(place.folder, temporary, 0);
    if (written) {
        const Descriptor folder(openat(place.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.fd >= 0) fsync(folder.fd);  // so that the rename survives a crash
    } else {
        FailWith(reason, capacity, error);
    }
    close(lock);
    return written;
}

}  // namespace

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
        return Fail(reason, reasonCapacity, "set NNOTES_SIM_STATE, XDG_STATE_HOME or HOME");
    if (written < 0 || static_cast<std::size_t>(written) >= capacity)
        return Fail(reason, reasonCapacity, "its path would be too long");
    return true;
}

ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length, char* reason,
                        std::size_t reasonCapacity) {
    Place place;
    bool missing = false;
    if (!Walk(path, false, &place, &missing, reason, reasonCapacity))
        return missing ? ReadResult::Missing : ReadResult::Failed;
    const int fd = OpenReached(place, O_RDONLY, reason, reasonCapacity);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    const ssize_t got = read(fd, data, capacity);  // a regular file: all there is, up to capacity
    if (got < 0) {
        FailWith(reason, reasonCapacity, errno);
        close(fd);
        return ReadResult::Failed;
    }
    *length = static_cast<std::size_t>(got);
    close(fd);
    return ReadResult::Read;
}

std::FILE* HostOpenLog(const char* path) {
    Place place;
    char reason[256];
    bool missing = false;
    if (!Walk(path, false, &place, &missing, reason, sizeof reason)) return nullptr;
    const int fd = OpenReached(place, O_WRONLY | O_APPEND | O_CREAT, reason, sizeof reason);
    std::FILE* log = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (log == nullptr && fd >= 0) close(fd);
    return log;
}

bool HostReplaceFile(const char* path, const char* data, std::size_t length, char* reason,
                     std::size_t reasonCapacity) {
    Place place;
    bool missing = false;
    if (!Walk(path, true, &place, &missing, reason, reasonCapacity)) return false;
    // Past a file-size limit a write is to fail with EFBIG, not to end the
    // process that the runtime lives in.
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous);
    const bool replaced = WriteAndRename(place, data, length, reason, reasonCapacity);
    sigaction(SIGXFSZ, &previous, nullptr);
    return replaced;
}

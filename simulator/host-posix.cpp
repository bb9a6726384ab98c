#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "simulator/host.h"
#include "simulator/simulator.h"

namespace {

void SetReason(char* reason, std::size_t capacity, const char* text) {
    std::snprintf(reason, capacity, "%s", text);
}

constexpr int kMostLinks = 40;  // as the kernel allows, past which a path is a loop
constexpr std::size_t kLongestPath = 4096;
constexpr std::size_t kLongestName = 256;

// The folder that holds a file the runtime reads or writes, open, and the
// file's name in it. Every step after the walk works relative to the open
// folder, so that nobody can swap a folder between a check and a write.
// Fixed buffers: the runtime needs nothing of the C++ library, and so loads
// none.
struct Place {
    int folder = -1;              // O_PATH: looked in, never read
    struct stat folderStatus;     // of folder
    char folderPath[kLongestPath];  // for messages only
    char name[kLongestName];
    Place() { folderPath[0] = name[0] = '\0'; }  // the rest is written before it is read
    ~Place() {
        if (folder >= 0) close(folder);
    }
};

enum class PlaceResult { Open, Missing, Refused };

// Only the caller and root are trusted not to swap what a folder holds.
bool Trusted(uid_t owner) {
    return owner == geteuid() || owner == 0;
}

// A user's name, or their number where the system has no name for them.
void UserName(uid_t user, char* name, std::size_t capacity) {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        std::snprintf(name, capacity, "%s", found->pw_name);
    else
        std::snprintf(name, capacity, "%lu", static_cast<unsigned long>(user));
}

// Whether the folder's group is its owner's own, by the user-private-group
// convention: named as the owner is, with no other member listed; its name
// goes into `name`. (Users whose primary group it is are not looked for; nor
// are access control lists read: the rule is the mode bits'.)
bool OwnersOwnGroup(const struct stat& folder, const char* owner, char* name, std::size_t capacity) {
    struct group entry;
    struct group* found = nullptr;
    char buffer[16384];
    if (getgrgid_r(folder.st_gid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
        std::snprintf(name, capacity, "%lu", static_cast<unsigned long>(folder.st_gid));
        return false;
    }
    std::snprintf(name, capacity, "%s", found->gr_name);
    if (std::strcmp(found->gr_name, owner) != 0) return false;
    for (char** member = found->gr_mem; *member != nullptr; ++member) {
        if (std::strcmp(*member, owner) != 0) return false;
    }
    return true;
}

// A name in a folder, as the walk has reached it; false when it is longer
// than a path may be, and then cut to the buffer, which always ends
// terminated (a message may still show it).
bool Within(const char* folder, const char* name, char* path, std::size_t capacity) {
    const std::size_t folderLength = folder[0] == '/' && folder[1] == '\0' ? 0 : TextLength(folder);
    const std::size_t nameLength = TextLength(name);
    std::size_t at = 0;
    for (std::size_t i = 0; i < folderLength && at + 1 < capacity; ++i) path[at++] = folder[i];
    if (at + 1 < capacity) path[at++] = '/';
    for (std::size_t i = 0; i < nameLength && at + 1 < capacity; ++i) path[at++] = name[i];
    path[at] = '\0';
    return folderLength + 1 + nameLength < capacity;
}

PlaceResult Refuse(char* reason, std::size_t capacity, int error) {
    SetReason(reason, capacity, std::strerror(error));
    return PlaceResult::Refused;
}

// Refuses the folder the walk is in when another user than the caller and
// root may change what it holds: it belongs to another user, or its mode
// lets others write it (its group too, unless that is its owner's own) and
// it has no sticky bit. In a sticky folder others may add names, but not
// take away or rename those of others.
bool FolderRefused(const Place& place, char* reason, std::size_t capacity) {
    const struct stat& folder = place.folderStatus;
    const bool othersWrite = (folder.st_mode & S_IWOTH) != 0, groupWrites = (folder.st_mode & S_IWGRP) != 0;
    if (Trusted(folder.st_uid) && ((folder.st_mode & S_ISVTX) != 0 || (!othersWrite && !groupWrites))) return false;
    // Names are looked up only from here on: a lookup may read the user and
    // group databases, which costs more than the whole walk.
    char owner[256], group[256];
    UserName(folder.st_uid, owner, sizeof owner);
    if (!Trusted(folder.st_uid)) {
        std::snprintf(reason, capacity, "the folder %s belongs to %s, another user, who may change what it holds",
                      place.folderPath, owner);
        return true;
    }
    if (othersWrite) {
        std::snprintf(reason, capacity, "the folder %s, of %s, may be written by other users and has no sticky bit",
                      place.folderPath, owner);
        return true;
    }
    if (OwnersOwnGroup(folder, owner, group, sizeof group)) return false;  // only its group may write it
    std::snprintf(reason, capacity, "the folder %s, of %s, may be written by the group %s and has no sticky bit",
                  place.folderPath, owner, group);
    return true;
}

// Refuses an entry of a sticky folder that belongs to another user: they
// may have put it there under the name the walk looks for.
bool EntryRefused(const Place& place, const char* name, const struct stat& entry, char* reason,
                  std::size_t capacity) {
    if ((place.folderStatus.st_mode & S_ISVTX) == 0 || Trusted(entry.st_uid) ||
        entry.st_uid == place.folderStatus.st_uid)
        return false;
    char reached[kLongestPath], owner[256];
    Within(place.folderPath, name, reached, sizeof reached);
    UserName(entry.st_uid, owner, sizeof owner);
    std::snprintf(reason, capacity, "%s belongs to %s, another user, in the sticky folder %s", reached, owner,
                  place.folderPath);
    return true;
}

// Makes folder, open, the one the walk is in; status is its own, when read.
bool Enter(Place* place, int folder, const struct stat* status = nullptr) {
    if (place->folder >= 0) close(place->folder);
    place->folder = folder;
    if (status == nullptr) return folder >= 0 && fstat(folder, &place->folderStatus) == 0;
    place->folderStatus = *status;
    return true;
}

// Walks path one name at a time, as the kernel does, each name opened from
// the folder above it without following it, and checked on what was
// opened: every folder a name is looked up in must be one that only the
// caller and root may change, and a symbolic link is followed only when it
// belongs to the caller or to root, read from the same descriptor, so that
// another user cannot steer where root reads or writes. A missing folder on
// the way is made (0700, the caller's) when makeFolders, or makes the result
// Missing. Open leaves the folder of the last name open and the name in
// place->name (a link there is followed); the name may not exist yet.
PlaceResult OpenPlace(const char* path, bool makeFolders, Place* place, char* reason, std::size_t capacity) {
    // What is left to walk, and a second buffer to build its next value in.
    char pending[2 * kLongestPath], next[2 * kLongestPath];
    if (!CopyText(pending, sizeof pending, path, TextLength(path))) return Refuse(reason, capacity, ENAMETOOLONG);
    CopyText(place->folderPath, sizeof place->folderPath, path[0] == '/' ? "/" : ".", 1);
    if (!Enter(place, openat(AT_FDCWD, place->folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC)))
        return Refuse(reason, capacity, errno);
    int links = 0;
    std::size_t start = 0;  // where in pending the walk is
    for (;;) {
        std::size_t length = 0;
        while (pending[start] == '/') ++start;
        if (pending[start] == '\0') return Refuse(reason, capacity, EISDIR);
        while (pending[start + length] != '\0' && pending[start + length] != '/') ++length;
        if (length >= kLongestName) return Refuse(reason, capacity, ENAMETOOLONG);
        char name[kLongestName];
        CopyText(name, sizeof name, pending + start, length);
        const char* rest = pending + start + length;
        const char* after = rest;
        while (*after == '/') ++after;
        const bool last = *after == '\0';
        char reached[kLongestPath];  // the name as the walk has reached it, for a message

        if (FolderRefused(*place, reason, capacity)) return PlaceResult::Refused;
        struct stat status;
        if (last) {
            // The last name is looked at first: whatever it is but a link,
            // it is opened once more, and checked on that descriptor, by
            // the read or the write that follows.
            if (fstatat(place->folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) return Refuse(reason, capacity, errno);
                CopyText(place->name, sizeof place->name, name, length);
                return PlaceResult::Open;
            }
            if (!S_ISLNK(status.st_mode)) {
                if (EntryRefused(*place, name, status, reason, capacity)) return PlaceResult::Refused;
                CopyText(place->name, sizeof place->name, name, length);
                return PlaceResult::Open;
            }
        }
        int entry = openat(place->folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (entry < 0 && errno == ENOENT && !last) {
            if (!makeFolders) return PlaceResult::Missing;
            if (mkdirat(place->folder, name, 0700) != 0 && errno != EEXIST) {
                Within(place->folderPath, name, reached, sizeof reached);
                std::snprintf(reason, capacity, "cannot make the folder %s: %s", reached, std::strerror(errno));
                return PlaceResult::Refused;
            }
            entry = openat(place->folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        if (entry < 0) return Refuse(reason, capacity, errno);
        if (fstat(entry, &status) != 0) {
            const int error = errno;
            close(entry);
            return Refuse(reason, capacity, error);
        }
        if (EntryRefused(*place, name, status, reason, capacity)) {
            close(entry);
            return PlaceResult::Refused;
        }
        if (S_ISLNK(status.st_mode)) {
            char link[kLongestPath];
            ssize_t linkLength = -1;
            if (!Trusted(status.st_uid)) {
                char owner[256];
                UserName(status.st_uid, owner, sizeof owner);
                Within(place->folderPath, name, reached, sizeof reached);
                std::snprintf(reason, capacity,
                              "the symbolic link %s belongs to %s, another user, and only links of your own or "
                              "root's are followed",
                              reached, owner);
            } else if (++links > kMostLinks) {
                SetReason(reason, capacity, std::strerror(ELOOP));
            } else {
                linkLength = readlinkat(entry, "", link, sizeof link);
                if (linkLength < 0) SetReason(reason, capacity, std::strerror(errno));
                if (static_cast<std::size_t>(linkLength) == sizeof link) {
                    SetReason(reason, capacity, std::strerror(ENAMETOOLONG));
                    linkLength = -1;
                }
            }
            close(entry);
            if (linkLength < 0) return PlaceResult::Refused;
            const auto linkEnd = static_cast<std::size_t>(linkLength);
            if (!CopyText(next, sizeof next, link, linkEnd) ||
                !CopyText(next + linkEnd, sizeof next - linkEnd, rest, TextLength(rest)))
                return Refuse(reason, capacity, ENAMETOOLONG);
            CopyText(pending, sizeof pending, next, TextLength(next));
            start = 0;
            if (link[0] == '/') {
                CopyText(place->folderPath, sizeof place->folderPath, "/", 1);
                if (!Enter(place, openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                    return Refuse(reason, capacity, errno);
            }
            continue;
        }
        if (last) {  // a link no more: another has swapped it since
            close(entry);
            return Refuse(reason, capacity, EAGAIN);
        }
        if (!S_ISDIR(status.st_mode)) {
            close(entry);
            return Refuse(reason, capacity, ENOTDIR);
        }
        Enter(place, entry, &status);
        std::size_t end = TextLength(place->folderPath);
        if (end == 1 && place->folderPath[0] == '/') end = 0;
        if (end + 1 + length >= sizeof place->folderPath) return Refuse(reason, capacity, ENAMETOOLONG);
        place->folderPath[end] = '/';
        CopyText(place->folderPath + end + 1, sizeof place->folderPath - end - 1, name, length);
        start = static_cast<std::size_t>(rest - pending);
    }
}

// Opens the file a walk has reached, as flags ask, taking only a regular
// file that the walk's rules allow: never a link (it would have been
// followed by the walk, so another has put it there since), and never a
// fifo or a device, which are opened without blocking and then refused.
// (O_NONBLOCK changes nothing for a regular file, so it stays.)
// *missing tells a file that is not there.
int OpenReached(const Place& place, int flags, char* reason, std::size_t capacity, bool* missing) {
    int fd = openat(place.folder, place.name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    *missing = fd < 0 && errno == ENOENT;
    if (fd < 0) {
        if (!*missing) SetReason(reason, capacity, std::strerror(errno));
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        SetReason(reason, capacity, std::strerror(errno));
    } else if (!S_ISREG(status.st_mode)) {
        SetReason(reason, capacity, S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    } else if (!EntryRefused(place, place.name, status, reason, capacity)) {
        return fd;
    }
    close(fd);
    return -1;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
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

// The temporary files of a state are named after it: "clock.tmp.<16 hex>".
bool IsTemporaryOf(const char* entry, const char* name) {
    const std::size_t length = TextLength(name);
    if (std::strncmp(entry, name, length) != 0 || std::strncmp(entry + length, ".tmp.", 5) != 0) return false;
    const char* hex = entry + length + 5;
    std::size_t digits = 0;
    for (; (hex[digits] >= '0' && hex[digits] <= '9') || (hex[digits] >= 'a' && hex[digits] <= 'f'); ++digits) {
    }
    return digits == 16 && hex[digits] == '\0';
}

// Removes what runs killed between making their temporary file and the
// rename left: under the lock, no other run is writing one. The folder is
// read with the getdents64 call into a buffer of its own, as opendir would
// need the heap, which the runtime otherwise never touches (and through
// syscall, which older C libraries have too).
void RemoveLeftovers(int folder, const char* name) {
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    alignas(struct dirent64) char block[4096];
    for (;;) {
        const auto got = static_cast<ssize_t>(syscall(SYS_getdents64, listing, block, sizeof block));
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(block + at);
            at += entry->d_reclen;
            struct stat status;
            if (IsTemporaryOf(entry->d_name, name) &&
                fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
                status.st_uid == geteuid())
                unlinkat(folder, entry->d_name, 0);
        }
    }
    close(listing);
}

// Every run that writes the state holds its folder's lock, for a while at
// most: another run's write takes milliseconds, and a process that holds
// it for longer is not to hang this one. -1 when it could not be had.
int LockFolder(int folder) {
    int lock = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock < 0) return -1;
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) return lock;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        const timespec pause = {0, 10L * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    const int error = errno;
    close(lock);
    errno = error == EWOULDBLOCK ? EBUSY : error;
    return -1;
}

// A new file beside the state file, under a name nobody can guess ahead:
// O_EXCL never takes over a file or a link put there by someone else.
int CreateTemporary(const Place& place, char (&name)[kLongestName + 32]) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t random = 0;
        if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        std::snprintf(name, sizeof name, "%s.tmp.%016llx", place.name, static_cast<unsigned long long>(random));
        int fd = openat(place.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The new file, the caller's, keeps the old one's mode, so that whoever
// could read the state before (another user's /d, say) still can. A run
// killed at any moment leaves the old file or the new one: the new is
// complete and on disk before the rename puts it in the old one's place.
bool WriteAndRename(const Place& place, const char* data, std::size_t length, char* reason, std::size_t capacity) {
    int lock = LockFolder(place.folder);
    if (lock < 0) {
        SetReason(reason, capacity, std::strerror(errno));
        return false;
    }
    RemoveLeftovers(place.folder, place.name);
    struct stat old;
    bool replacing = fstatat(place.folder, place.name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    char temporary[kLongestName + 32];
    int fd = CreateTemporary(place, temporary);
    if (fd < 0) {
        SetReason(reason, capacity, std::strerror(errno));
        close(lock);
        return false;
    }
    bool written = (!replacing || fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, data, length) &&
                   fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && renameat(place.folder, temporary, place.folder, place.name) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlinkat(place.folder, temporary, 0);
        SetReason(reason, capacity, std::strerror(error));
    } else {
        fsync(lock);  // so that the rename survives a crash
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
    // Once a run: the zone is the OS's as the runtime started, and reading
    // TZ again at every conversion would cost more than the conversion.
    static bool zoneRead = false;
    if (!zoneRead) tzset();
    zoneRead = true;
    *standardMinutesEast = static_cast<std::int32_t>(-timezone / 60);
    *observesDst = daylight != 0;
}

PathSetting HostPathSetting(const char* name, char* path, std::size_t capacity) {
    const char* value = HostSetting(name);
    if (value == nullptr) return PathSetting::Unset;
    return CopyText(path, capacity, value, TextLength(value)) ? PathSetting::Set : PathSetting::TooLong;
}

bool HostDefaultStatePath(char* path, std::size_t capacity, char* reason, std::size_t reasonCapacity) {
    const char* stateHome = HostSetting("XDG_STATE_HOME");
    const char* home = HostSetting("HOME");
    int written;
    if (stateHome != nullptr && stateHome[0] == '/') {
        written = std::snprintf(path, capacity, "%s/nnotes-sim/clock", stateHome);
    } else if (home != nullptr) {
        written = std::snprintf(path, capacity, "%s/.local/state/nnotes-sim/clock", home);
    } else {
        SetReason(reason, reasonCapacity, "set NNOTES_SIM_STATE, XDG_STATE_HOME or HOME");
        return false;
    }
    if (written < 0 || static_cast<std::size_t>(written) >= capacity) {
        SetReason(reason, reasonCapacity, "its path would be too long");
        return false;
    }
    return true;
}

ReadResult HostReadFile(const char* path, char* data, std::size_t capacity, std::size_t* length, char* reason,
                        std::size_t reasonCapacity) {
    Place place;
    switch (OpenPlace(path, false, &place, reason, reasonCapacity)) {
    case PlaceResult::Missing:
        return ReadResult::Missing;
    case PlaceResult::Refused:
        return ReadResult::Failed;
    case PlaceResult::Open:
        break;
    }
    bool missing = false;
    int fd = OpenReached(place, O_RDONLY, reason, reasonCapacity, &missing);
    if (fd < 0) return missing ? ReadResult::Missing : ReadResult::Failed;
    *length = 0;
    while (*length < capacity) {
        ssize_t got = read(fd, data + *length, capacity - *length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetReason(reason, reasonCapacity, std::strerror(errno));
            close(fd);
            return ReadResult::Failed;
        }
        if (got == 0) break;
        *length += static_cast<std::size_t>(got);
    }
    close(fd);
    return ReadResult::Read;
}

std::FILE* HostOpenLog(const char* path) {
    Place place;
    char reason[256];
    if (OpenPlace(path, false, &place, reason, sizeof reason) != PlaceResult::Open) return nullptr;
    bool missing = false;
    int fd = OpenReached(place, O_WRONLY | O_APPEND | O_CREAT, reason, sizeof reason, &missing);
    std::FILE* log = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (log == nullptr && fd >= 0) close(fd);
    return log;
}

bool HostReplaceFile(const char* path, const char* data, std::size_t length, char* reason,
                     std::size_t reasonCapacity) {
    Place place;
    if (OpenPlace(path, true, &place, reason, reasonCapacity) != PlaceResult::Open) return false;
    // Past a file-size limit a write is to fail with EFBIG, not to end the
    // process that the runtime lives in.
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous);
    bool replaced = WriteAndRename(place, data, length, reason, reasonCapacity);
    sigaction(SIGXFSZ, &previous, nullptr);
    return replaced;
}

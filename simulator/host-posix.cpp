#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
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

// The folder that holds the state file, open, and the file's name in it.
// Every step after the walk works relative to the open folder, so that
// nobody can swap a folder between a check and a write. Fixed buffers: the
// runtime needs nothing of the C++ library, and so loads none.
struct Place {
    int folder = -1;
    char folderPath[kLongestPath];  // for messages only
    char name[kLongestName];
    Place() { folderPath[0] = name[0] = '\0'; }  // the rest is written before it is read
    ~Place() {
        if (folder >= 0) close(folder);
    }
};

enum class PlaceResult { Open, Missing, Refused };

// Others than the owner may write the folder, and nothing stops them from
// swapping what it holds: a file renamed away, a link put in its place.
bool OpenToOthers(const struct stat& folder) {
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0;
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

// Walks path one name at a time, as the kernel does, but follows a symbolic
// link only when it belongs to the caller or to root, so that another user
// cannot steer where root reads or writes. A missing folder on the way is
// made (0700) when makeFolders, or makes the result Missing.
PlaceResult OpenPlace(const char* path, bool makeFolders, Place* place, char* reason, std::size_t capacity) {
    // What is left to walk, and a second buffer to build its next value in.
    char pending[2 * kLongestPath], next[2 * kLongestPath];
    if (!CopyText(pending, sizeof pending, path, TextLength(path))) return Refuse(reason, capacity, ENAMETOOLONG);
    CopyText(place->folderPath, sizeof place->folderPath, path[0] == '/' ? "/" : ".", 1);
    place->folder = openat(AT_FDCWD, place->folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (place->folder < 0) return Refuse(reason, capacity, errno);
    int links = 0;
    for (;;) {
        std::size_t start = 0, length = 0;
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

        struct stat entry;
        if (fstatat(place->folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return Refuse(reason, capacity, errno);
            if (!last && !makeFolders) return PlaceResult::Missing;
            if (!last && mkdirat(place->folder, name, 0700) != 0 && errno != EEXIST) {
                Within(place->folderPath, name, reached, sizeof reached);
                std::snprintf(reason, capacity, "cannot make the folder %s: %s", reached, std::strerror(errno));
                return PlaceResult::Refused;
            }
            entry.st_mode = last ? S_IFREG : S_IFDIR;
        }
        if (S_ISLNK(entry.st_mode)) {
            if (entry.st_uid != geteuid() && entry.st_uid != 0) {
                Within(place->folderPath, name, reached, sizeof reached);
                std::snprintf(reason, capacity,
                              "the symbolic link %s belongs to another user, and only links of your own or root's "
                              "are followed",
                              reached);
                return PlaceResult::Refused;
            }
            if (++links > kMostLinks) return Refuse(reason, capacity, ELOOP);
            char link[kLongestPath];
            ssize_t linkLength = readlinkat(place->folder, name, link, sizeof link);
            if (linkLength < 0) return Refuse(reason, capacity, errno);
            if (static_cast<std::size_t>(linkLength) == sizeof link) return Refuse(reason, capacity, ENAMETOOLONG);
            const auto linkEnd = static_cast<std::size_t>(linkLength);
            if (!CopyText(next, sizeof next, link, linkEnd) ||
                !CopyText(next + linkEnd, sizeof next - linkEnd, rest, TextLength(rest)))
                return Refuse(reason, capacity, ENAMETOOLONG);
            CopyText(pending, sizeof pending, next, TextLength(next));
            if (link[0] == '/') {
                close(place->folder);
                CopyText(place->folderPath, sizeof place->folderPath, "/", 1);
                place->folder = openat(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (place->folder < 0) return Refuse(reason, capacity, errno);
            }
            continue;
        }
        if (last) {
            struct stat folder;
            if (fstatat(place->folder, "", &folder, AT_EMPTY_PATH) != 0) return Refuse(reason, capacity, errno);
            if (OpenToOthers(folder)) {
                std::snprintf(reason, capacity, "its folder %s may be written by other users and has no sticky bit",
                              place->folderPath);
                return PlaceResult::Refused;
            }
            CopyText(place->name, sizeof place->name, name, length);
            return PlaceResult::Open;
        }
        int opened = openat(place->folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0) return Refuse(reason, capacity, errno);
        close(place->folder);
        place->folder = opened;
        if (!Within(place->folderPath, name, reached, sizeof reached)) return Refuse(reason, capacity, ENAMETOOLONG);
        CopyText(place->folderPath, sizeof place->folderPath, reached, TextLength(reached));
        for (char* to = pending; (*to++ = *rest++) != '\0';) {
        }
    }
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

// The new file keeps the old one's mode, so that whoever could read the state
// before (another user's /d, say) still can, and, when root replaces another
// user's file, its owner, so that they are not locked out of their own state.
bool KeepModeAndOwner(int fd, const struct stat& old) {
    if (geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0) && fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return fchmod(fd, old.st_mode & 07777) == 0;
}

bool WriteAndRename(const Place& place, const char* data, std::size_t length, char* reason, std::size_t capacity) {
    struct stat old;
    bool replacing = fstatat(place.folder, place.name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    char temporary[kLongestName + 32];
    int fd = CreateTemporary(place, temporary);
    if (fd < 0) {
        SetReason(reason, capacity, std::strerror(errno));
        return false;
    }
    bool written = (!replacing || KeepModeAndOwner(fd, old)) && WriteAll(fd, data, length) && fsync(fd) == 0;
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
        return false;
    }
    fsync(place.folder);  // so that the rename survives a crash
    return true;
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
    int fd = openat(place.folder, place.name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::Missing;
        SetReason(reason, reasonCapacity, std::strerror(errno));
        return ReadResult::Failed;
    }
    struct stat status;
    if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode)) {
        close(fd);
        SetReason(reason, reasonCapacity, S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return ReadResult::Failed;
    }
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

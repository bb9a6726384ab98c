#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "simulator/host.h"

namespace {

void SetReason(char* reason, std::size_t capacity, const char* text) {
    std::snprintf(reason, capacity, "%s", text);
}

// Makes each missing folder of path's parent, as mkdir -p does.
bool MakeParentFolders(const char* path, char* reason, std::size_t capacity) {
    char folder[4096];
    std::size_t length = std::strlen(path);
    if (length >= sizeof folder) {
        SetReason(reason, capacity, std::strerror(ENAMETOOLONG));
        return false;
    }
    std::memcpy(folder, path, length + 1);
    char* last = std::strrchr(folder, '/');
    if (last == nullptr || last == folder) return true;
    *last = '\0';
    for (char* slash = std::strchr(folder + 1, '/');; slash = std::strchr(slash + 1, '/')) {
        if (slash != nullptr) *slash = '\0';
        if (mkdir(folder, 0700) != 0 && errno != EEXIST) {
            std::snprintf(reason, capacity, "cannot make the folder %s: %s", folder, std::strerror(errno));
            return false;
        }
        if (slash == nullptr) return true;
        *slash = '/';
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

// Flushes the folder's entries so that a rename survives a crash.
void SyncFolderOf(const char* path) {
    char folder[4096];
    std::snprintf(folder, sizeof folder, "%s", path);
    char* last = std::strrchr(folder, '/');
    if (last == nullptr) {
        std::strcpy(folder, ".");
    } else if (last == folder) {
        folder[1] = '\0';
    } else {
        *last = '\0';
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The file that path names once every symbolic link on the way is followed:
// a state file kept behind a link is replaced where it lives, and the link
// stays. false, with the reason, when a link cannot be read.
bool FollowLinks(const char* path, char* target, std::size_t capacity, char* reason, std::size_t reasonCapacity) {
    constexpr int kMostLinks = 40;  // as the kernel allows, past which a path is a loop
    if (std::snprintf(target, capacity, "%s", path) >= static_cast<int>(capacity)) {
        SetReason(reason, reasonCapacity, std::strerror(ENAMETOOLONG));
        return false;
    }
    for (int hop = 0; hop < kMostLinks; ++hop) {
        char link[4096];
        ssize_t length = readlink(target, link, sizeof link - 1);
        if (length < 0) {
            if (errno == EINVAL || errno == ENOENT) return true;  // not a link, or nothing there yet
            SetReason(reason, reasonCapacity, std::strerror(errno));
            return false;
        }
        link[length] = '\0';
        const char* slash = std::strrchr(target, '/');
        int folderLength = link[0] == '/' || slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
        char next[4096];
        if (std::snprintf(next, sizeof next, "%.*s%s", folderLength, target, link) >= static_cast<int>(sizeof next) ||
            std::snprintf(target, capacity, "%s", next) >= static_cast<int>(capacity)) {
            SetReason(reason, reasonCapacity, std::strerror(ENAMETOOLONG));
            return false;
        }
    }
    SetReason(reason, reasonCapacity, std::strerror(ELOOP));
    return false;
}

bool WriteAndRename(const char* path, const char* data, std::size_t length, char* reason, std::size_t capacity) {
    char temporary[4096 + 16];
    std::snprintf(temporary, sizeof temporary, "%s.tmp.XXXXXX", path);
    int fd = mkstemp(temporary);
    if (fd < 0) {
        SetReason(reason, capacity, std::strerror(errno));
        return false;
    }
    // The new file keeps the old one's mode, so that whoever could read the
    // state before (another user's /d, say) still can; mkstemp makes it 0600.
    struct stat old;
    bool written = (stat(path, &old) != 0 || fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, data, length) &&
                   fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temporary, path) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(temporary);
        SetReason(reason, capacity, std::strerror(error));
        return false;
    }
    SyncFolderOf(path);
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
    tzset();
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
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
    char target[4096];
    if (!FollowLinks(path, target, sizeof target, reason, reasonCapacity)) return false;
    path = target;
    if (!MakeParentFolders(path, reason, reasonCapacity)) return false;
    // Past a file-size limit a write is to fail with EFBIG, not to end the
    // process that the runtime lives in.
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &previous);
    bool replaced = WriteAndRename(path, data, length, reason, reasonCapacity);
    sigaction(SIGXFSZ, &previous, nullptr);
    return replaced;
}

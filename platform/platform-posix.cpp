#include "platform/platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

// As careful setuid programs do: with descriptor 1 closed, the first file
// the runtime opens would be given 1, and every line printed would land in it.
bool ReadyStandardStreams() {
    bool outputOpen = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) outputOpen = false;
        // The lowest free descriptor is this one; left closed if even that fails.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) close(opened);
    }
    signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG, and is reported
    return outputOpen;
}

// The date and time of day come from clock_gettime, not time(): time() reads
// a coarser copy of the clock that may still show the last second for a
// moment after clock_gettime shows the next, which is the moment that
// WaitForNextSecond ends on.
bool ReadLocalDateTime(LocalDateTime* now) {
    std::timespec clock;
    std::tm local;
    if (clock_gettime(CLOCK_REALTIME, &clock) != 0 || localtime_r(&clock.tv_sec, &local) == nullptr)
        return false;
    *now = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            clock.tv_sec, static_cast<std::int32_t>(clock.tv_nsec)};
    return true;
}

bool UtcOffsetAt(std::int64_t utcSeconds, std::int64_t* offset) {
    const auto moment = static_cast<std::time_t>(utcSeconds);
    std::tm local;
    if (localtime_r(&moment, &local) == nullptr) return false;
    *offset = local.tm_gmtoff;
    return true;
}

bool ReadOsClock(ClockReading* now) {
    std::timespec clock;
    if (clock_gettime(CLOCK_REALTIME, &clock) != 0) return false;
    *now = {clock.tv_sec, static_cast<std::int32_t>(clock.tv_nsec)};
    return true;
}

// clock_gettime reads the clock itself.
std::int64_t OsClockTickNanoseconds() {
    return 0;
}

std::int64_t SystemTimeTickNanoseconds() {
    return 0;
}

std::int64_t MonotonicNanoseconds() {
    std::timespec clock;
    clock_gettime(CLOCK_MONOTONIC, &clock);
    return std::int64_t{clock.tv_sec} * kNanosecondsPerSecond + clock.tv_nsec;
}

// nanosleep wakes within the timer slack (50 microseconds by default) of the
// time asked for, so the whole time can be slept.
void SleepAtMost(std::int64_t nanoseconds) {
    if (nanoseconds <= 0) return;
    std::timespec wait{static_cast<std::time_t>(nanoseconds / kNanosecondsPerSecond),
                       static_cast<long>(nanoseconds % kNanosecondsPerSecond)};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

namespace {

// "nnotes.dll" -> "libnnotes.so": the soname of the library the program is
// linked against, so dlopen hands back the copy already loaded.
bool SharedObjectName(const char* fileName, char* name, std::size_t capacity) {
    std::size_t length = std::strlen(fileName);
    if (length > 4 && strcasecmp(fileName + length - 4, ".dll") == 0) length -= 4;
    int written = std::snprintf(name, capacity, "lib%.*s.so", static_cast<int>(length), fileName);
    return written > 0 && static_cast<std::size_t>(written) < capacity;
}

}  // namespace

LibraryHandle OpenLibrary(const char* fileName) {
    char name[256];
    if (!SharedObjectName(fileName, name, sizeof name)) return nullptr;
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

EntryPoint FindEntryPoint(LibraryHandle library, const char* name) {
    return reinterpret_cast<EntryPoint>(dlsym(library, name));
}

void CloseLibrary(LibraryHandle library) {
    dlclose(library);
}

bool ExitStatusMisleads(int exitStatus) {
    return ExitStatusMisleadsOnPosix(exitStatus);
}

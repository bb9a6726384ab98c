#include "platform/platform.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <ctime>

bool ReadLocalDateTime(LocalDateTime* now) {
    std::time_t seconds = std::time(nullptr);
    std::tm local;
    if (seconds == static_cast<std::time_t>(-1) || localtime_r(&seconds, &local) == nullptr)
        return false;
    *now = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday + 1,
            local.tm_hour,        local.tm_min,     local.tm_sec};
    return true;
}

// "nnotes.dll" -> "libnnotes.so": the soname of the library the program is
// linked against, so dlopen hands back the copy already loaded.
static bool SharedObjectName(const char* fileName, char* name, std::size_t capacity) {
    std::size_t length = std::strlen(fileName);
    if (length > 4 && strcasecmp(fileName + length - 4, ".dll") == 0) length -= 4;
    int written = std::snprintf(name, capacity, "lib%.*s.so", static_cast<int>(length), fileName);
    return written > 0 && static_cast<std::size_t>(written) < capacity;
}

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

#include "platform/platform.h"

#include <windows.h>

bool ReadLocalDateTime(LocalDateTime* now) {
    SYSTEMTIME local;
    GetLocalTime(&local);
    *now = {local.wYear, local.wMonth,  local.wDay,   local.wDayOfWeek + 1,
            local.wHour, local.wMinute, local.wSecond};
    return true;
}

LibraryHandle OpenLibrary(const char* fileName) {
    return LoadLibraryA(fileName);
}

EntryPoint FindEntryPoint(LibraryHandle library, const char* name) {
    return reinterpret_cast<EntryPoint>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

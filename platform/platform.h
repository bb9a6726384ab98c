// What the operating system gives the program: its local date and time of
// day, and dynamic loading of a library by its Windows file name.
// platform-posix.cpp and platform-win32.cpp implement it; the build picks one.
#ifndef CLOCKMATCH_PLATFORM_PLATFORM_H
#define CLOCKMATCH_PLATFORM_PLATFORM_H

struct LocalDateTime {
    int year;
    int month;    // 1-12
    int day;      // 1-31
    int weekday;  // 1 = Sunday ... 7 = Saturday
    int hour;     // 0-23
    int minute;
    int second;
};

// The OS's local date and time of day, read at once; false when unreadable.
bool ReadLocalDateTime(LocalDateTime* now);

using LibraryHandle = void*;
using EntryPoint = void (*)();

// Takes a reference to a library; null when it cannot be loaded. On POSIX a
// name "x.dll" stands for the shared library "libx.so".
LibraryHandle OpenLibrary(const char* fileName);
// Null when the library has no entry point of that name.
EntryPoint FindEntryPoint(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

#endif

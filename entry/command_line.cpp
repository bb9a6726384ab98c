#include "entry/command_line.h"

#include "clock/console.h"
#include "clock/display.h"
#include "clock/set_time.h"
#include "entry/usage.h"

int displayRequested = 0;
int setRequested = 0;
int measureRequested = 0;

void PrintUsage() {
    Print("%s", kUsageText);
}

// Options start with '-' or '/'; only the character after it counts, in
// either case, so "/display" is "/d". Other arguments are skipped. The
// arguments end at the count or at the first null entry, whichever comes
// first: a runtime may prepare a vector shorter than its count, and nothing
// past its terminator is the program's to read. A null vector holds none.
int ParseOptions(int argc, char** argv) {
    int count = 0;
    while (argv != nullptr && count < argc && argv[count] != nullptr) ++count;
    if (count < 2) {
        PrintUsage();
        return kUsageShown;
    }
    for (int i = 1; i < count; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-' && argument[0] != '/') continue;
        switch (argument[1]) {
        case '?':
            PrintUsage();
            return kUsageShown;
        case 'd':
        case 'D':
            displayRequested = 1;
            break;
        case 's':
        case 'S':
            setRequested = 1;
            displayRequested = 1;  // the clocks are always shown before a set
            break;
        case 'm':
        case 'M':
            measureRequested = 1;
            break;
        default:
            break;
        }
    }
    return kOptionsRead;
}

Status ProgramMain(int argc, char** argv) {
    if (ParseOptions(argc, argv) == kUsageShown) return kProgramDone;
    if (!displayRequested && !setRequested) {
        PrintUsage();
        return kProgramDone;
    }
    if (displayRequested) DisplayTimes(measureRequested != 0);
    if (setRequested) SetNotesTime(measureRequested != 0);
    return kProgramDone;
}

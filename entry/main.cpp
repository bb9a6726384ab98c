/*
 * Readies the standard streams before the runtime can open files, then runs ConsoleEntry.
 */
#include <cerrno>

#include "clock/console.h"
#include "entry/runtime_lifecycle.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    if (!ReadyStandardStreams()) RememberOutputFailure(EBADF);
    return ConsoleEntry(argc, argv);
}

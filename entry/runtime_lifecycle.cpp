#include "entry/runtime_lifecycle.h"

#include <cstdio>

#include "entry/command_line.h"
#include "platform/platform.h"
#include "runtime/notes_runtime.h"

int ConsoleEntry(int argc, char** argv) {
    return RunWithRuntime(argc, argv);
}

void ShowStartupMessage(const char* text) {
    std::printf("\r\n%s\r\n\r\n", text);
}

// Fetches the text of a failed start-up step and shows it unless the status
// asks not to be shown. The runtime's result for the text is the exit status,
// but a failed start-up must never look like a success to the parent, which
// on POSIX sees only the low 8 bits of it.
static int ReportStartupFailure(Status status) {
    char text[256] = "";
    int result = StartupErrorText(status, text, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    if ((status & kStatusNotShownBit) == 0) ShowStartupMessage(text);
    return ReadsAsSuccess(result) ? -1 : result;
}

int RunWithRuntime(int argc, char** argv) {
    Status status = StartRuntime(argc, argv);
    if (status != 0) return ReportStartupFailure(status);

    // From here on only the command line the runtime prepared is used.
    status = PrepareCommandLine(argc, argv, &argc, &argv);
    if (status != 0) {
        int result = ReportStartupFailure(status);
        StopRuntime();
        return result;
    }

    Status outcome = RegisterEntry(ConsoleEntry, argc, argv, nullptr, nullptr);
    if (outcome == 0) outcome = ProgramMain(argc, argv);

    ReleaseCommandLine(argc, argv);
    StopRuntime();
    return outcome == 0 ? 0 : -1;
}

#include "entry/runtime_lifecycle.h"

#include <cstdio>
#include <cstring>

#include "clock/console.h"
#include "entry/command_line.h"
#include "platform/platform.h"
#include "runtime/notes_runtime.h"
#include "runtime/runtime_calls.h"

// The text sits between the platform's own line ends: standard output is a
// text stream, which on Windows writes each "\n" as CR LF already.
void ShowStartupMessage(const char* text) {
    Print("\n%s\n\n", text);
}

namespace {

// Set for the time of a run: the runtime is handed the entry's address, and
// one that called it back would start a second run inside the first.
bool running = false;

// Writes out what is still buffered and says whether everything printed
// reached standard output. Standard output is all an unattended run leaves
// behind, so a write to it that failed (a full disk, a closed stream) is said
// on standard error, and the caller turns the exit status into a failure.
bool FlushOutputOrSayWhyNot() {
    const int cause = FinishOutput();
    if (cause == 0) return true;
    std::fprintf(stderr, "clockmatch: cannot write to standard output: %s\n", std::strerror(cause));
    return false;
}

// Fetches the text of a failed start-up step and shows it unless the status
// asks not to be shown. The runtime's result for the text is the exit status,
// but a failed start-up must never look like a success to the parent (which
// on POSIX sees only the low 8 bits of it).
int ReportStartupFailure(Status status) {
    char text[256];
    int result = FetchRuntimeText(text, [status](char* buffer, std::uint16_t capacity) {
        return StartupErrorText(status, buffer, capacity);
    });
    // Without a text the status is shown: a failure is never silent.
    if (text[0] == '\0') std::snprintf(text, sizeof text, "The Notes runtime did not start (status 0x%04X)", status);
    if ((status & kStatusNotShownBit) == 0) ShowStartupMessage(text);
    FlushOutputOrSayWhyNot();  // the result says the start failed either way
    return ExitStatusMisleads(result) ? -1 : result;
}

}  // namespace

int ConsoleEntry(int argc, char** argv) {
    if (running) return -1;
    running = true;
    const int result = RunWithRuntime(argc, argv);
    running = false;
    return result;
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

    // The runtime is handed the entry's address, but a call back of it runs
    // nothing (ConsoleEntry): ProgramMain is run here, once the registration
    // is done.
    Status outcome = RegisterEntry(ConsoleEntry, argc, argv, nullptr, nullptr);
    if (outcome == 0) outcome = ProgramMain(argc, argv);
    // Before the teardown, so that a runtime that ends the process as it
    // stops cannot take the lines with it.
    const bool written = FlushOutputOrSayWhyNot();

    ReleaseCommandLine(argc, argv);
    StopRuntime();
    return outcome == 0 && written ? 0 : -1;
}

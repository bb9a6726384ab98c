#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simulator/host.h"
#include "simulator/simulator.h"

namespace {

// The command line handed out by PrepareCommandLine: one block holding the
// vector and the strings, so that the caller really works on a copy.
char** preparedVector = nullptr;

char** CopyVector(int argc, char** argv) {
    // The extra slot is for the null that ends the vector. The strings follow it in the same
    // block, so one free releases everything.
    std::size_t size = sizeof(char*) * (static_cast<std::size_t>(argc) + 1);
    for (int i = 0; i < argc; ++i) size += std::strlen(argv[i]) + 1;
    auto vector = static_cast<char**>(std::malloc(size));
    if (vector == nullptr) return nullptr;
    char* strings = reinterpret_cast<char*>(vector + argc + 1);
    for (int i = 0; i < argc; ++i) {
        const std::size_t length = std::strlen(argv[i]) + 1;
        vector[i] = static_cast<char*>(std::memcpy(strings, argv[i], length));
        strings += length;
    }
    vector[argc] = nullptr;
    return vector;
}

// The runtime's own log, open from start to stop as a real runtime may keep
// one: whatever a program prints must never land in it.
std::FILE* runtimeLog = nullptr;

void WriteLog(const char* line) {
    if (runtimeLog == nullptr) return;
    std::fputs(line, runtimeLog);
    // Flushed at once, so the line reaches the file even if the process is killed before
    // StopRuntime.
    std::fflush(runtimeLog);
}

}  // namespace

extern "C" Status StartRuntime(int, char**) {
    // A log the runtime may not keep where it is named is not kept at all.
    char logPath[4096], resolved[4096], reason[4096 + 200];
    if (runtimeLog == nullptr && HostPathSetting("NNOTES_SIM_LOG", logPath, sizeof logPath) == PathSetting::Set &&
        HostOwnPlace(logPath, false, resolved, sizeof resolved, reason, sizeof reason) == Place::Own)
        runtimeLog = HostOpenLog(resolved);
    WriteLog("runtime started\n");
    Status status = LoadFaultPlan(HostSetting("NNOTES_SIM_FAIL"));
    if (status != 0) return status;
    std::uint16_t injected;
    if (InjectedFault(Operation::StartRuntime, &injected)) return injected;
    status = LoadZoneSetting(HostSetting("NNOTES_SIM_ZONE"));
    if (status != 0) return status;
    status = LoadDateOrderSetting(HostSetting("NNOTES_SIM_DATE_ORDER"));
    if (status != 0) return status;
    return LoadClockState();
}

extern "C" Status PrepareCommandLine(int argc, char** argv, int* preparedArgc, char*** preparedArgv) {
    std::uint16_t injected;
    if (InjectedFault(Operation::PrepareCommandLine, &injected)) return injected;
    if (argc < 0) argc = 0;
    char** vector = CopyVector(argc, argv);
    if (vector == nullptr) return code::kOutOfMemory;
    // Freed only once the new copy exists: running out of memory leaves the earlier vector valid,
    // and argv may itself be that vector.
    std::free(preparedVector);
    preparedVector = vector;
    *preparedArgc = argc;
    *preparedArgv = vector;
    return 0;
}

extern "C" Status RegisterEntry(ConsoleEntryFunction, int, char**, void*, void*) {
    std::uint16_t injected;
    if (InjectedFault(Operation::RegisterEntry, &injected)) return injected;
    return 0;
}

extern "C" void ReleaseCommandLine(int, char** argv) {
    // Any pointer but the current vector is ignored, so a second release does nothing.
    if (argv != nullptr && argv == preparedVector) {
        std::free(preparedVector);
        preparedVector = nullptr;
    }
}

extern "C" void StopRuntime(void) {
    WriteLog("runtime stopped\n");
    if (runtimeLog != nullptr) std::fclose(runtimeLog);
    runtimeLog = nullptr;
}

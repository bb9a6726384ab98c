// A stand-in for Windows' schtasks.exe, for checking a command line as cmd
// hands it over: it writes the command line it was given, then each argument
// as the C runtime split it, one to a line, to schtasks-arguments.txt in the
// folder SCHTASKS_RECORD names (when set: a test's own), and a task
// definition named after /XML, as it stood, to schtasks-task.xml there. It
// exits with SCHTASKS_STATUS, 0 unless set; a /Query, with
// SCHTASKS_QUERY_STATUS, as a query for a task not there does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A file of that name in the record's folder.
std::FILE* Recorded(const char* folder, const char* name) {
    char path[MAX_PATH * 2];
    std::snprintf(path, sizeof path, "%s\\%s", folder, name);
    return std::fopen(path, "wb");
}

bool CopyDefinition(const char* folder, const char* path) {
    std::FILE* from = std::fopen(path, "rb");
    if (from == nullptr) return false;
    std::FILE* to = Recorded(folder, "schtasks-task.xml");
    bool copied = to != nullptr;
    char block[4096];
    std::size_t got = 0;
    while (copied && (got = std::fread(block, 1, sizeof block, from)) > 0) copied = std::fwrite(block, 1, got, to) == got;
    std::fclose(from);
    return to != nullptr && std::fclose(to) == 0 && copied;
}

}  // namespace

int main(int argc, char** argv) {
    const char* folder = std::getenv("SCHTASKS_RECORD");
    if (folder != nullptr) {
        std::FILE* record = Recorded(folder, "schtasks-arguments.txt");
        if (record == nullptr) return 1;
        std::fprintf(record, "%s\n", GetCommandLineA());
        for (int i = 1; i < argc; ++i) std::fprintf(record, "%s\n", argv[i]);
        if (std::fclose(record) != 0) return 1;
        for (int i = 1; i + 1 < argc; ++i) {
            if (_stricmp(argv[i], "/XML") == 0 && !CopyDefinition(folder, argv[i + 1])) return 1;
        }
    }
    const bool query = argc > 1 && _stricmp(argv[1], "/Query") == 0;
    const char* status = std::getenv(query ? "SCHTASKS_QUERY_STATUS" : "SCHTASKS_STATUS");
    return status != nullptr ? static_cast<int>(std::strtol(status, nullptr, 10)) : 0;
}

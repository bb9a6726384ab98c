// A stand-in for Windows' schtasks.exe, which remembers tasks in the folder
// SCHTASKS_RECORD names (a test's own) and records what it is given there.
// Each run appends to schtasks-arguments.txt the command line as cmd handed
// it over, then each argument as the C runtime split it, one to a line, and
// an empty line. It remembers the task NAME as tasks\NAME.xml, the
// definition it was given as it stood:
//   /Create /XML FILE /TN NAME [/RU ACCOUNT [/RP *]] [/F]
//                       keeps FILE as NAME, refused (1) if NAME is there
//                       without /F; SCHTASKS_STATUS, when set, is its
//                       status instead, and nothing is kept;
//   /Query /TN NAME ... exits 0 if NAME is there, else 1; with /XML it
//                       prints the definition, in the ANSI code page;
//   /Delete /TN NAME /F removes NAME (1 if it is not there), or exits with
//                       SCHTASKS_STATUS, when set, removing nothing.
// Without SCHTASKS_RECORD it remembers no task.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Record() {
    const char* folder = std::getenv("SCHTASKS_RECORD");
    return folder != nullptr ? folder : "";
}

std::string TaskFile(const std::string& name) { return Record() + "\\tasks\\" + name + ".xml"; }

bool Recorded(int argc, char** argv) {
    std::FILE* record = std::fopen((Record() + "\\schtasks-arguments.txt").c_str(), "ab");
    if (record == nullptr) return false;
    std::fprintf(record, "%s\n", GetCommandLineA());
    for (int i = 1; i < argc; ++i) std::fprintf(record, "%s\n", argv[i]);
    std::fprintf(record, "\n");
    return std::fclose(record) == 0;
}

// The argument after the option `option`, or null.
const char* ValueOf(int argc, char** argv, const char* option) {
    for (int i = 1; i + 1 < argc; ++i)
        if (_stricmp(argv[i], option) == 0) return argv[i + 1];
    return nullptr;
}

bool Given(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i)
        if (_stricmp(argv[i], option) == 0) return true;
    return false;
}

bool Read(const std::string& path, std::vector<char>& data) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) data.insert(data.end(), block, block + got);
    std::fclose(file);
    return true;
}

int Forced() {
    const char* status = std::getenv("SCHTASKS_STATUS");
    return status != nullptr ? static_cast<int>(std::strtol(status, nullptr, 10)) : 0;
}

int Create(const char* definition, const char* name, bool replace) {
    if (Forced() != 0) return Forced();
    std::vector<char> data;
    if (definition == nullptr || name == nullptr || !Read(definition, data)) return 1;
    CreateDirectoryA((Record() + "\\tasks").c_str(), nullptr);
    if (!replace && GetFileAttributesA(TaskFile(name).c_str()) != INVALID_FILE_ATTRIBUTES) return 1;
    std::FILE* task = std::fopen(TaskFile(name).c_str(), "wb");
    if (task == nullptr) return 1;
    const bool written = std::fwrite(data.data(), 1, data.size(), task) == data.size();
    return std::fclose(task) == 0 && written ? 0 : 1;
}

// The definition in the ANSI code page, as schtasks prints it.
int Query(const char* name, bool xml) {
    std::vector<char> data;
    if (name == nullptr || !Read(TaskFile(name), data)) {
        std::fprintf(stderr, "ERROR: The system cannot find the file specified.\n");
        return 1;
    }
    if (!xml) {
        std::printf("TaskName: \\%s\n", name);
        return 0;
    }
    const std::size_t skip = data.size() >= 2 && data[0] == '\xff' && data[1] == '\xfe' ? 2 : 0;
    const std::wstring text(reinterpret_cast<const wchar_t*>(data.data() + skip), (data.size() - skip) / 2);
    const int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string shown(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), shown.data(), length, nullptr, nullptr);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    return 0;
}

int Delete(const char* name) {
    if (Forced() != 0) return Forced();
    return name != nullptr && DeleteFileA(TaskFile(name).c_str()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (Record().empty() || !Recorded(argc, argv) || argc < 2) return 1;
    const char* name = ValueOf(argc, argv, "/TN");
    if (_stricmp(argv[1], "/Create") == 0) return Create(ValueOf(argc, argv, "/XML"), name, Given(argc, argv, "/F"));
    if (_stricmp(argv[1], "/Query") == 0) return Query(name, Given(argc, argv, "/XML"));
    if (_stricmp(argv[1], "/Delete") == 0) return Delete(name);
    return 1;
}

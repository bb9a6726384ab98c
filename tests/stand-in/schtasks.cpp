// A stand-in for Windows' schtasks.exe, for checking a command line as cmd
// hands it over: it writes the command line it was given, then each argument
// as the C runtime split it, one to a line, to schtasks-arguments.txt in the
// current folder, and exits 0.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* record = std::fopen("schtasks-arguments.txt", "wb");
    if (record == nullptr) return 1;
    std::fprintf(record, "%s\n", GetCommandLineA());
    for (int i = 1; i < argc; ++i) std::fprintf(record, "%s\n", argv[i]);
    return std::fclose(record) == 0 ? 0 : 1;
}

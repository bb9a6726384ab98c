// A stand-in for Windows' eventcreate.exe, which Wine lacks: it appends its
// arguments, as the C runtime split them, one to a line and then an empty
// line, to the file EVENTCREATE_RECORD names, and exits 0; without that
// variable, or when the file cannot be written, it exits 1, as a failed
// eventcreate would.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* path = std::getenv("EVENTCREATE_RECORD");
    std::FILE* record = path != nullptr ? std::fopen(path, "ab") : nullptr;
    if (record == nullptr) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(record, "%s\n", argv[i]);
    std::fprintf(record, "\n");
    return std::fclose(record) == 0 ? 0 : 1;
}

// A stand-in for Windows' icacls.exe, which Wine lacks. Given one name, it
// lists who may do what to it, in icacls' layout, as an administrators-only
// folder of Program Files would: SYSTEM and Administrators in full, Users
// reading. ICACLS_WRITER="NAME=ENTRY" adds the line ENTRY to the listing of
// NAME (or of every name, for *), and ICACLS_FAIL makes it print nothing and
// exit 1, as a missing icacls would. Given more, it changes nothing: it
// appends its arguments, one to a line and then an empty line, to the file
// ICACLS_RECORD names, and exits 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* ExtraEntry(const char* name) {
    const char* writer = std::getenv("ICACLS_WRITER");
    if (writer == nullptr) return nullptr;
    const char* equals = std::strchr(writer, '=');
    if (equals == nullptr) return nullptr;
    const auto length = static_cast<std::size_t>(equals - writer);
    const bool every = length == 1 && writer[0] == '*';
    const bool this_one = std::strlen(name) == length && _strnicmp(name, writer, length) == 0;
    return every || this_one ? equals + 1 : nullptr;
}

int List(const char* name) {
    if (std::getenv("ICACLS_FAIL") != nullptr) return 1;
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "%s: The system cannot find the file specified.\n", name);
        std::printf("Successfully processed 0 files; Failed processing 1 files\n");
        return 2;
    }
    const std::size_t indent = std::strlen(name) + 1;
    std::printf("%s NT AUTHORITY\\SYSTEM:(I)(OI)(CI)(F)\n", name);
    std::printf("%*sBUILTIN\\Administrators:(I)(OI)(CI)(F)\n", static_cast<int>(indent), "");
    std::printf("%*sBUILTIN\\Users:(I)(OI)(CI)(RX)\n", static_cast<int>(indent), "");
    const char* extra = ExtraEntry(name);
    if (extra != nullptr) std::printf("%*s%s\n", static_cast<int>(indent), "", extra);
    std::printf("\nSuccessfully processed 1 files; Failed processing 0 files\n");
    return 0;
}

int Record(int argc, char** argv) {
    const char* path = std::getenv("ICACLS_RECORD");
    std::FILE* record = path != nullptr ? std::fopen(path, "ab") : nullptr;
    if (record == nullptr) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(record, "%s\n", argv[i]);
    std::fprintf(record, "\n");
    return std::fclose(record) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) return List(argv[1]);
    return Record(argc, argv);
}

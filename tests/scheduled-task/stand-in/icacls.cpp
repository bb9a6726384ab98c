// A stand-in for Windows' icacls.exe, which Wine lacks. Given one name, it
// lists who may do what to it, in icacls' layout, as an administrators-only
// folder of Program Files would: SYSTEM and Administrators in full, Users
// reading. ICACLS_LANGUAGE (de or fr) names the accounts as German or
// French Windows does, in their OEM code page (850); English otherwise.
// ICACLS_WRITER="NAME=ENTRY" adds the line ENTRY to the listing of NAME (or
// of every name, for *), with an account written *SID named as that
// Windows would, and a SID it does not know shown bare; ICACLS_FAIL makes
// it print nothing and exit 1, as a missing icacls would; ICACLS_REFUSE
// makes it refuse (5) to grant rights to a name that ends with it.
// Given more, it changes nothing but this: it appends its arguments, one
// to a line and then an empty line, to the file ICACLS_RECORD names (when
// set), and for NAME /inheritance:r /grant:r ACCOUNT:(R)... on a file,
// writes into the file the entries it is to list from then on: the
// accounts named, and refuses (1332) an account NOTESDOMAIN\nobody.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Account {
    const char* sid;
    const char* names[3];  // English, German, French
};

// The names as each Windows shows them, from Microsoft's documentation of
// well-known security identifiers and of localized account names.
const Account kAccounts[] = {
    {"S-1-5-18", {"NT AUTHORITY\\SYSTEM", "NT-AUTORIT\x8ET\\SYSTEM", "AUTORITE NT\\Syst\x8A" "me"}},
    {"S-1-5-19", {"NT AUTHORITY\\LOCAL SERVICE", "NT-AUTORIT\x8ET\\LOKALER DIENST", "AUTORITE NT\\SERVICE LOCAL"}},
    {"S-1-5-20", {"NT AUTHORITY\\NETWORK SERVICE", "NT-AUTORIT\x8ET\\NETZWERKDIENST", "AUTORITE NT\\SERVICE R\x90SEAU"}},
    {"S-1-5-32-544", {"BUILTIN\\Administrators", "VORDEFINIERT\\Administratoren", "BUILTIN\\Administrateurs"}},
    {"S-1-5-32-545", {"BUILTIN\\Users", "VORDEFINIERT\\Benutzer", "BUILTIN\\Utilisateurs"}},
    {"S-1-5-11", {"NT AUTHORITY\\Authenticated Users", "NT-AUTORIT\x8ET\\Authentifizierte Benutzer",
                  "AUTORITE NT\\Utilisateurs authentifi\x82s"}},
    {"S-1-3-0", {"CREATOR OWNER", "ERSTELLER-BESITZER", "CREATEUR PROPRIETAIRE"}},
    {"S-1-5-80-956008885-3418522649-1831038044-1850803977-2227349681",
     {"NT SERVICE\\TrustedInstaller", "NT SERVICE\\TrustedInstaller", "NT SERVICE\\TrustedInstaller"}},
};
const char kGrantsMark[] = "icacls stand-in grants\n";

int Language() {
    const char* language = std::getenv("ICACLS_LANGUAGE");
    if (language == nullptr) return 0;
    if (std::strcmp(language, "de") == 0) return 1;
    return std::strcmp(language, "fr") == 0 ? 2 : 0;
}

const char* NameOfSid(const char* sid) {
    for (const Account& account : kAccounts)
        if (std::strcmp(account.sid, sid) == 0) return account.names[Language()];
    return sid;
}

// An account as the listing shows it: *SID by its name, SYSTEM by its
// domain's, any other as written; "" for one Windows would not know.
std::string Shown(const std::string& account) {
    if (account[0] == '*') return NameOfSid(account.c_str() + 1);
    if (_stricmp(account.c_str(), "SYSTEM") == 0 || _stricmp(account.c_str(), "NT AUTHORITY\\SYSTEM") == 0)
        return NameOfSid("S-1-5-18");
    if (_stricmp(account.c_str(), "NOTESDOMAIN\\nobody") == 0) return "";
    return account;
}

// ENTRY with an account written *SID named.
std::string Named(const char* entry) {
    const char* colon = std::strchr(entry, ':');
    if (entry[0] != '*' || colon == nullptr) return entry;
    return Shown(std::string(entry, colon)) + colon;
}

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

// The entries granted to a file by the stand-in, or "" for none.
std::string Granted(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return "";
    char text[4096] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const std::string content(text, read);
    return content.rfind(kGrantsMark, 0) == 0 ? content.substr(sizeof kGrantsMark - 1) : "";
}

int List(const char* name) {
    if (std::getenv("ICACLS_FAIL") != nullptr) return 1;
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "%s: The system cannot find the file specified.\n", name);
        std::printf("Successfully processed 0 files; Failed processing 1 files\n");
        return 2;
    }
    std::string entries = Granted(name);
    if (entries.empty()) {
        entries = std::string(NameOfSid("S-1-5-18")) + ":(I)(OI)(CI)(F)\n" + NameOfSid("S-1-5-32-544") +
                  ":(I)(OI)(CI)(F)\n" + NameOfSid("S-1-5-32-545") + ":(I)(OI)(CI)(RX)\n";
        const char* extra = ExtraEntry(name);
        if (extra != nullptr) entries += Named(extra) + "\n";
    }
    const auto indent = static_cast<int>(std::strlen(name) + 1);
    for (std::size_t start = 0; start < entries.size();) {
        const std::size_t end = entries.find('\n', start);
        std::printf("%-*s%s\n", indent, start == 0 ? name : "", entries.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::printf("\nSuccessfully processed 1 files; Failed processing 0 files\n");
    return 0;
}

int Record(int argc, char** argv) {
    const char* path = std::getenv("ICACLS_RECORD");
    if (path == nullptr) return 0;
    std::FILE* record = std::fopen(path, "ab");
    if (record == nullptr) return 1;
    for (int i = 1; i < argc; ++i) std::fprintf(record, "%s\n", argv[i]);
    std::fprintf(record, "\n");
    return std::fclose(record) == 0 ? 0 : 1;
}

int Grant(int argc, char** argv) {
    const char* refused = std::getenv("ICACLS_REFUSE");
    const std::size_t length = std::strlen(argv[1]);
    if (refused != nullptr && length >= std::strlen(refused) &&
        _stricmp(argv[1] + length - std::strlen(refused), refused) == 0) {
        std::fprintf(stderr, "%s: Access is denied.\n", argv[1]);
        return 5;
    }
    std::string entries = kGrantsMark;
    for (int i = 4; i < argc; ++i) {
        const std::string grant = argv[i];
        const std::size_t colon = grant.rfind(':');
        const std::string shown = colon == std::string::npos ? "" : Shown(grant.substr(0, colon));
        if (shown.empty()) {
            std::fprintf(stderr, "%s: No mapping between account names and security IDs was done.\n", argv[i]);
            return 1332;
        }
        entries += shown + grant.substr(colon) + "\n";
    }
    const DWORD attributes = GetFileAttributesA(argv[1]);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) return 5;
    std::fputs(entries.c_str(), file);
    return std::fclose(file) == 0 ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) return List(argv[1]);
    const int recorded = Record(argc, argv);
    if (recorded != 0) return recorded;
    if (argc > 4 && std::strcmp(argv[2], "/inheritance:r") == 0 && std::strcmp(argv[3], "/grant:r") == 0)
        return Grant(argc, argv);
    return 0;
}

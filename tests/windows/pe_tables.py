#!/usr/bin/env python3
"""Checks how clockmatch.exe and the simulated nnotes.dll meet, in their PE tables.

  pe_tables.py imports clockmatch.exe [--machine x86|x64]
                                        it imports from nNOTES.dll exactly the
                                        ordinals of runtime/nnotes.def, and nothing
                                        by name; and it is built for that machine
  pe_tables.py exports nnotes.dll [--with-set]
                                        it exports those ordinals, and by name only
                                        OSSetCurrentDateTime (with --with-set) or nothing
  pe_tables.py system-imports FILE      what it imports from Windows itself is all
                                        on the list below, which Windows 7 has
  pe_tables.py self-test clockmatch.exe nnotes.dll
                                        the checks reject tables with a wrong
                                        ordinal, a name where none belongs or a
                                        function newer than Windows 7
"""
import os
import re
import subprocess
import sys


def read_def(path):
    """(library name, {operation: ordinal}) of a module-definition file."""
    with open(path) as f:
        text = f.read()
    library = re.search(r"^LIBRARY\s+(\S+)", text, re.MULTILINE).group(1)
    return library, {name: int(number) for name, number in re.findall(r"^\s+(\w+)\s+@(\d+)", text, re.MULTILINE)}


# The operations of the Notes runtime and their export ordinals, as the
# program's import definition has them.
RUNTIME, ORDINALS = read_def(os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "runtime",
                                          "nnotes.def"))

# What the program and the simulated runtime may import from Windows: every
# one is there since Windows 7, the oldest the manifest names, in its 32-bit
# and its 64-bit form. The last line of each is what the x86 C run-time's
# start-up adds. Adding one means checking that first.
SYSTEM_IMPORTS = {
    "KERNEL32.dll": """
        CloseHandle CreateDirectoryW CreateFileW DeleteCriticalSection DeleteFileW EnterCriticalSection
        FileTimeToSystemTime FindClose FindFirstFileW FindNextFileW FlushFileBuffers FormatMessageA FreeLibrary
        GetCurrentProcess GetCurrentProcessId GetEnvironmentVariableW GetFileAttributesW GetFileType
        GetLastError GetLocalTime GetProcAddress GetProcessTimes GetStartupInfoA GetSystemTimeAdjustment GetSystemTimeAsFileTime
        GetTimeZoneInformation InitializeCriticalSection IsDBCSLeadByteEx LeaveCriticalSection LoadLibraryA
        MoveFileExW MultiByteToWideChar OpenProcess QueryPerformanceCounter QueryPerformanceFrequency ReadFile
        SetLastError SetUnhandledExceptionFilter Sleep SystemTimeToFileTime SystemTimeToTzSpecificLocalTime
        TlsGetValue TzSpecificLocalTimeToSystemTime VirtualProtect VirtualQuery WaitForSingleObject
        WideCharToMultiByte WriteFile
        __C_specific_handler
        GetModuleHandleA GetModuleHandleW""".split(),
    "msvcrt.dll": """
        ___lc_codepage_func ___mb_cur_max_func __getmainargs __initenv __iob_func __set_app_type
        __setusermatherr _acmdln _amsg_exit _cexit _close _commode _errno _fdopen _fmode _initterm _lock _onexit
        _open_osfhandle _unlock abort iswctype wcscpy wcsncmp wcsspn wcsstr wcstoul
        calloc clearerr exit fclose ferror fflush fopen fprintf fputc fputs free fwrite getenv localeconv malloc memchr memcpy memset realloc
        signal strcmp strcspn strerror strlen strncmp strtoul vfprintf wcslen
        __mb_cur_max __p__acmdln __p__commode __p__fmode _iob atoi setlocale strchr""".split(),
}
SET_ENTRY = "OSSetCurrentDateTime"


def objdump(path):
    return subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], check=True,
                          capture_output=True, text=True).stdout


def runtime_imports(dump):
    """(ordinals, names) that the dump imports from the Notes runtime."""
    ordinals, names, inside = set(), set(), False
    for line in dump.splitlines():
        if "DLL Name:" in line:
            inside = line.split("DLL Name:")[1].strip() == RUNTIME
            continue
        row = line.split()
        if inside and not row:  # the blank line that ends the library's block
            inside = False
        if not inside or len(row) < 3 or not re.fullmatch(r"[0-9a-f]+", row[0]):
            continue
        if len(row[0]) in (8, 16) and row[0].startswith("8"):  # the ordinal flag of a 32- or 64-bit thunk
            ordinals.add(int(row[0][1:], 16))
        else:
            names.add(row[2])
    return ordinals, names


def exports(dump):
    """(ordinals, names) of the export table in the dump."""
    base = int(re.search(r"Ordinal Base (\d+)", dump).group(1)) if "Ordinal Base" in dump else 0
    ordinals = {int(m) for m in re.findall(r"\+base\[\s*(\d+)\]", dump)}
    names = set()
    table = dump.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) == 2:
        for line in table[1].splitlines()[1:]:
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if not m:
                break
            names.add(m.group(1))
    return ordinals, names, base


# What objdump calls the file format of each architecture's PE files.
FORMATS = {"x86": "pei-i386", "x64": "pei-x86-64"}


def check_machine(dump, architecture):
    found = re.search(r"file format (\S+)", dump)
    fmt = found.group(1) if found else "no file format"
    return [] if fmt == FORMATS[architecture] else ["%s, expected %s (%s)" % (fmt, FORMATS[architecture], architecture)]


def thunk(dump, ordinal):
    """How an import by this ordinal reads in the dump: a 32- or a 64-bit thunk."""
    return ("%016x" if FORMATS["x64"] in dump else "%08x") % ((1 << 63 if FORMATS["x64"] in dump else 1 << 31) | ordinal)


def check_imports(dump):
    problems = []
    if "DLL Name: " + RUNTIME not in dump:
        return ["nothing is imported from " + RUNTIME]
    ordinals, names = runtime_imports(dump)
    expected = set(ORDINALS.values())
    if ordinals != expected:
        problems.append("ordinals imported from %s: %s; expected %s" % (RUNTIME, sorted(ordinals), sorted(expected)))
    if names:
        problems.append("imported from %s by name: %s" % (RUNTIME, sorted(names)))
    if SET_ENTRY in dump:
        problems.append(SET_ENTRY + " is imported; it is to be looked up when used")
    return problems


def named_imports(dump):
    """{(library, function)} imported by name, from every library."""
    found, library = set(), None
    for line in dump.splitlines():
        if "DLL Name:" in line:
            library = line.split("DLL Name:")[1].strip()
            continue
        m = re.match(r"\t[0-9a-f]+\t\s*\d+\s+(\S+)", line)
        if library is not None and m:
            found.add((library, m.group(1)))
    return found


def check_system_imports(dump):
    if "DLL Name:" not in dump:
        return ["no import table was read"]
    allowed = {(library, name) for library, names in SYSTEM_IMPORTS.items() for name in names}
    return ["imports %s from %s, which is not on the list of what Windows 7 has" % (name, library)
            for library, name in sorted(named_imports(dump) - allowed) if library != RUNTIME]


def check_exports(dump, with_set):
    problems = []
    ordinals, names, _ = exports(dump)
    missing = set(ORDINALS.values()) - ordinals
    if missing:
        problems.append("ordinals not exported: %s" % sorted(missing))
    expected_names = {SET_ENTRY} if with_set else set()
    if names != expected_names:
        problems.append("exported by name: %s; expected %s" % (sorted(names), sorted(expected_names)))
    if len(ordinals) != len(ORDINALS) + len(expected_names):
        problems.append("%d exports; expected %d" % (len(ordinals), len(ORDINALS) + len(expected_names)))
    return problems


def self_test(exe, dll):
    """Each check must fail on a table doctored the way a real mistake would look."""
    imports, dll_exports = objdump(exe), objdump(dll)
    assert check_imports(imports) == [] and check_exports(dll_exports, True) == [], "the real tables must pass"
    assert check_system_imports(imports) == [] and check_system_imports(dll_exports) == [], "the real tables must pass"
    wrong_ordinal = imports.replace(thunk(imports, 165), thunk(imports, 166), 1)
    assert wrong_ordinal != imports, "CurrentTimestamp is imported"
    runtime_part = imports.index("DLL Name: " + RUNTIME)
    by_name = imports[:runtime_part] + re.sub(r"\n\s*%s\s+\S+\s+<none>" % thunk(imports, 25),
                                              "\n\tf4c0\t  12  RegisterEntry", imports[runtime_part:], count=1)
    other = "x86" if FORMATS["x64"] in imports else "x64"
    own = "x64" if other == "x86" else "x86"
    export_wrong = dll_exports.replace("+base[ 707]", "+base[ 708]", 1)
    export_named = dll_exports.replace("[Ordinal/Name Pointer] Table\n",
                                       "[Ordinal/Name Pointer] Table\n\t[   0] StartRuntime\n", 1)
    newer = re.sub(r"(\t[0-9a-f]+\t\s*\d+\s+)GetSystemTimeAsFileTime", r"\1GetSystemTimePreciseAsFileTime",
                   dll_exports, count=1)
    assert newer != dll_exports, "the simulated runtime reads the system time"
    assert check_machine(imports, own) == [], "the real program is of its own architecture"
    cases = [("the other architecture", check_machine(imports, other)),
             ("import by a wrong ordinal", check_imports(wrong_ordinal)),
             ("import newer than Windows 7", check_system_imports(newer)),
             ("import by name", check_imports(by_name)),
             ("export at a wrong ordinal", check_exports(export_wrong, True)),
             ("export by name", check_exports(export_named, True)),
             ("set entry where none belongs", check_exports(dll_exports, False))]
    return ["%s was not caught" % name for name, problems in cases if not problems]


def main(argv):
    if len(argv) >= 2 and argv[0] == "imports":
        dump = objdump(argv[1])
        problems = check_imports(dump)
        if "--machine" in argv[2:]:
            problems += check_machine(dump, argv[argv.index("--machine") + 1])
    elif len(argv) >= 2 and argv[0] == "system-imports":
        problems = check_system_imports(objdump(argv[1]))
    elif len(argv) >= 2 and argv[0] == "exports":
        problems = check_exports(objdump(argv[1]), "--with-set" in argv[2:])
    elif len(argv) == 3 and argv[0] == "self-test":
        problems = self_test(argv[1], argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    print("%s %s: %s" % (argv[0], argv[1], "ok" if not problems else "FAILED"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Reads clockmatch.exe's resource section: its file properties and its manifest.

  pe_resources.py check clockmatch.exe VERSION
        the version resource says VERSION (as 1.1.0.0 and as text), names the
        product and the original file, and has a one-line description; the
        manifest names the program's architecture, asks for asInvoker and names
        every Windows from 7 to 11
  pe_resources.py self-test clockmatch.exe VERSION
        the check passes on the program and rejects doctored copies of it

It reads the PE file itself, with the standard library only, and apart from
tools/release on purpose: a check that used the release's own reading would
share its faults.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_VERSION, RT_MANIFEST = 16, 24
FIXED_INFO_SIGNATURE = 0xFEEF04BD
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"


class Malformed(Exception):
    pass


# The manifest's processorArchitecture, and where the data directories
# start in the optional header, for each kind of PE image.
ARCHITECTURES = {0x10B: ("x86", 96), 0x20B: ("amd64", 112)}


def signature_offset(image):
    """Where the PE signature is, as the DOS header says; the file header
    follows it, and then the optional header."""
    return struct.unpack_from("<I", image, 0x3C)[0]


def image_kind(image):
    """The optional header's magic: 0x10B for PE32 (x86), 0x20B for PE32+ (x86-64)."""
    magic = struct.unpack_from("<H", image, signature_offset(image) + 24)[0]
    if magic not in ARCHITECTURES:
        raise Malformed("neither a PE32 nor a PE32+ image")
    return magic


def resource_directory(image):
    """Where the resource table's entry of the data directories is."""
    return signature_offset(image) + 24 + ARCHITECTURES[image_kind(image)][1] + 2 * 8


def resources(image):
    """{(type, id): bytes} of the resource section, the first language of each."""
    if image[:2] != b"MZ":
        raise Malformed("not an MZ executable")
    pe = signature_offset(image)
    if image[pe:pe + 4] != b"PE\0\0":
        raise Malformed("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    resource_rva, resource_size = struct.unpack_from("<II", image, resource_directory(image))
    if resource_size == 0:
        raise Malformed("no resource section")
    table = [struct.unpack_from("<8sIIII", image, optional + optional_size + 40 * i) for i in range(sections)]

    def offset(rva):
        for _, size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise Malformed("address 0x%x is in no section" % rva)

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", image, base + directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for type_id, types in entries(0):
        if not types & 0x80000000:
            continue
        for name_id, names in entries(types & 0x7FFFFFFF):
            if not names & 0x80000000:
                continue
            for _, leaf in entries(names & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", image, base + leaf)
                found.setdefault((type_id, name_id), image[offset(data_rva):offset(data_rva) + size])
    return found


def version_nodes(data, at=0):
    """One node of a version resource: (key, value bytes, children), and its end."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children, child = [], (value_at + value_size + 3) & ~3
    while child < end:
        node, child_end = version_nodes(data, child)
        children.append(node)
        child = (child_end + 3) & ~3
    return (key, value, children), end


def read_version(data):
    (key, fixed, children), _ = version_nodes(data)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise Malformed("no VS_VERSION_INFO with its fixed part")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != FIXED_INFO_SIGNATURE:
        raise Malformed("the fixed part's signature is 0x%08X" % signature)

    def dotted(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, entries in tables:
                for name, value, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), strings


def read_properties(image):
    """(file version, product version, strings, execution levels, supported-OS ids) of the program."""
    found = resources(image)
    versions = [data for (kind, _), data in found.items() if kind == RT_VERSION]
    manifests = [data for (kind, name), data in found.items() if kind == RT_MANIFEST and name == 1]
    if not versions:
        raise Malformed("no version resource")
    if not manifests:
        raise Malformed("no manifest resource with id 1")
    file_version, product_version, strings = read_version(versions[0])
    manifest = ElementTree.fromstring(manifests[0])
    levels = [e.get("level") for e in manifest.iter(ASM_V3 + "requestedExecutionLevel")]
    systems = [e.get("Id") for e in manifest.iter(COMPATIBILITY + "supportedOS")]
    architectures = [e.get("processorArchitecture") for e in manifest.iter(ASM_V1 + "assemblyIdentity")]
    return file_version, product_version, strings, levels, systems, architectures


def problems_of(image, version):
    """What is wrong with the program's file properties and manifest."""
    try:
        file_version, product_version, strings, levels, systems, architectures = read_properties(image)
    except (Malformed, struct.error, UnicodeDecodeError, ElementTree.ParseError, IndexError) as error:
        return ["cannot be read: %s" % error]

    problems = []
    four_parts = ".".join((version.split(".") + ["0", "0", "0"])[:4])
    for name, found_version in (("file", file_version), ("product", product_version)):
        if found_version != four_parts:
            problems.append("%s version %s, expected %s" % (name, found_version, four_parts))
    wanted = {"ProductName": "clockmatch", "OriginalFilename": "clockmatch.exe", "FileVersion": version,
              "ProductVersion": version, "LegalCopyright": "Copyright (c) the clockmatch authors; MIT licence"}
    for name, value in wanted.items():
        if strings.get(name) != value:
            problems.append("%s is %r, expected %r" % (name, strings.get(name), value))
    description = strings.get("FileDescription", "")
    if not description or "\n" in description:
        problems.append("FileDescription %r is not one line" % description)

    machine = ARCHITECTURES[image_kind(image)][0]
    if architectures != [machine]:
        problems.append("the manifest names the architecture %s, expected %s" % (architectures, machine))
    if levels != ["asInvoker"]:
        problems.append("execution level %s, expected asInvoker" % levels)
    for guid, system in SUPPORTED_OS.items():
        if guid not in systems:
            problems.append("%s is not among the supported systems" % system)
    return problems


def describe(image):
    file_version, product_version, strings, levels, systems, architectures = read_properties(image)
    print("file version %s, product version %s, architecture %s" % (file_version, product_version,
                                                                   architectures[0]))
    for name in sorted(strings):
        print("  %s: %s" % (name, strings[name]))
    print("execution level: %s" % levels[0])
    for guid in systems:
        print("supported: %s %s" % (guid, SUPPORTED_OS.get(guid, "(unknown)")))


def doctored(image):
    """Copies of the program, each with one property wrong, and what was done."""
    def replaced(old, new, last=False):
        assert len(old) == len(new) and old in image, old
        at = image.rindex(old) if last else image.index(old)
        return image[:at] + new + image[at + len(old):]

    signature = struct.pack("<I", FIXED_INFO_SIGNATURE)
    at = image.index(signature)
    file_ls = at + 12
    yield "file version's last parts changed", image[:file_ls] + struct.pack("<I", 0x00090000) + image[file_ls + 4:]
    yield "fixed part's signature broken", image[:at] + b"\0\0\0\0" + image[at + 4:]
    yield "asInvoker replaced", replaced(b'level="asInvoker"', b'level="highestAv"')
    yield "Windows 7 dropped", replaced(b"{35138b9a", b"{00000000")
    # ProductName is the last string that is clockmatch alone.
    yield "product name changed", replaced("clockmatch\0".encode("utf-16-le"), "clockmatcX\0".encode("utf-16-le"), True)
    yield "manifest cut short", replaced(b"</assembly>", b"</assembl!>")
    size = resource_directory(image) + 4  # the resource directory's size
    yield "resource section gone", image[:size] + b"\0\0\0\0" + image[size + 4:]
    machine = ARCHITECTURES[image_kind(image)][0].encode()
    other = {b"x86": b"arm", b"amd64": b"arm64"}[machine]  # another architecture, of the same length
    yield "another architecture named", replaced(b'processorArchitecture="%s"' % machine,
                                                 b'processorArchitecture="%s"' % other)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("check", "self-test"):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[2], "rb") as f:
        image = f.read()
    version = argv[3]
    problems = problems_of(image, version)
    if argv[1] == "check":
        if not problems:
            describe(image)
        for problem in problems:
            print("FAIL %s: %s" % (argv[2], problem))
        return 1 if problems else 0
    failed = bool(problems)
    for problem in problems:
        print("FAIL the real program: %s" % problem)
    for what, copy in doctored(image):
        found = problems_of(copy, version)
        print("%s %s: %s" % ("ok  " if found else "FAIL", what, found[0] if found else "not rejected"))
        failed |= not found
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

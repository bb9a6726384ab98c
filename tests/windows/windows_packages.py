#!/usr/bin/env python3
"""Makes the Windows release with tools/release and checks what each ZIP
holds: for each build the program's holds clockmatch.exe and what
tools/windows-package-files lists, byte for byte, never a nnotes.dll, and its
README says which build it holds; the simulated runtime comes on its
own with its warning, the stripped program keeps its file properties and
manifest; and SHA256SUMS names every file of the release, with its sum.

Usage: windows_packages.py VERSION WINDOWS_BUILD..."""
import atexit
import hashlib
import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # nothing of the tests is left in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402

version, builds = sys.argv[1], sys.argv[2:]
release = tempfile.mkdtemp(prefix="clockmatch-packages-")
atexit.register(shutil.rmtree, release, ignore_errors=True)
source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
subprocess.run([os.path.join(source, "tools", "release"), "--out", release] + builds, check=True, capture_output=True)
# What tools/windows-package-files lists, read as tools/release reads it.
_loader = importlib.machinery.SourceFileLoader("release", os.path.join(source, "tools", "release"))
_release = importlib.util.module_from_spec(importlib.util.spec_from_loader("release", _loader))
_loader.exec_module(_release)
LISTED = {name: original for name, original, _ in _release.package_files()}
PROGRAM_FILES = {"clockmatch.exe"} | set(LISTED)
SAID = {"x86": "x86 (32-bit)", "x64": "x64 (64-bit)"}
expected = {}
for architecture in SAID:
    expected["clockmatch-%s-windows-%s.zip" % (version, architecture)] = PROGRAM_FILES
    expected["clockmatch-%s-windows-%s-simulated-nnotes-for-testing.zip" % (version, architecture)] = {
        "nnotes.dll", "SIMULATED-RUNTIME.txt"}
    expected["clockmatch-%s-windows-%s.msi" % (version, architecture)] = None  # tests/windows/installer_check reads it
problems = []
if sorted(os.listdir(release)) != sorted(list(expected) + ["SHA256SUMS"]):
    problems.append("the release holds %s, expected %s" % (sorted(os.listdir(release)), sorted(expected)))
for name, files in expected.items():
    if files is None or not os.path.exists(os.path.join(release, name)):
        continue
    with zipfile.ZipFile(os.path.join(release, name)) as archive:
        held = set(archive.namelist())
        programs = [n for n in held if n.endswith("clockmatch.exe")]
        if "SIMULATED-RUNTIME.txt" in held and re.search(rb"(?<!\r)\n", archive.read("SIMULATED-RUNTIME.txt")):
            problems.append("%s: SIMULATED-RUNTIME.txt has lines that end in a bare line feed" % name)
        problems += ["%s: %s" % (n, p) for n in programs for p in pe_resources.problems_of(archive.read(n), version)]
        for listed in held & set(LISTED):
            with open(LISTED[listed], "rb") as f:
                original = f.read()
            shipped = archive.read(listed)
            # Every page a Notepad before Windows 10 1809 shows as lines: CR LF only.
            if listed != "clockmatch-hourly.xml" and re.search(rb"(?<!\r)\n", shipped):
                problems.append("%s: %s has lines that end in a bare line feed" % (name, listed))
            original = re.sub(rb"\r?\n", b"\r\n", original) if listed != "clockmatch-hourly.xml" else original
            if listed == "README.md":
                architecture = name.split("-windows-")[1][:3]
                said = "This package holds the %s build of clockmatch.exe" % SAID[architecture]
                if not shipped.startswith(said.encode()):
                    problems.append("%s: README.md does not begin by saying it holds the %s build" % (name, architecture))
                shipped = shipped[shipped.find(b"\r\n\r\n") + 4:]
                # Its links lead to pages in the ZIP; the pages it does not
                # ship are named by their place in the source instead.
                targets = {t.split("#")[0] for t in re.findall(r"\]\(([^)]+)\)", shipped.decode())}
                if not targets <= held:
                    problems.append("%s: README.md links to %s, which it does not hold" % (name, sorted(targets - held)))
                original = re.sub(rb"\[([^\]]+)\]\(([^)]+)\)", lambda m: b"", original)
                shipped = re.sub(rb"\[([^\]]+)\]\(([^)]+)\)", lambda m: b"", shipped)
                shipped = re.sub(rb"`doc/[a-z]+\.md` in clockmatch's source", b"", shipped)
            if shipped != original:
                problems.append("%s: %s is not %s as it stands" % (name, listed, os.path.relpath(LISTED[listed], source)))
    if held != files:
        problems.append("%s holds %s, expected %s" % (name, sorted(held), sorted(files)))
# The sums we write are of every file we ship, each as it is.
with open(os.path.join(release, "SHA256SUMS")) as f:
    summed = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)
for name in expected:
    with open(os.path.join(release, name), "rb") as f:
        if summed.get(name) != hashlib.sha256(f.read()).hexdigest():
            problems.append("SHA256SUMS has %r for %s" % (summed.get(name), name))
if set(summed) != set(expected):
    problems.append("SHA256SUMS names %s, expected %s" % (sorted(summed), sorted(expected)))
print("\n".join(problems) or "packages ok")
sys.exit(1 if problems else 0)

#!/usr/bin/env python3
"""Makes the Windows release with tools/release and checks what each ZIP
holds: the program's never carries a nnotes.dll, the simulated runtime comes
on its own with its warning, the stripped program keeps its file properties
and manifest, and SHA256SUMS reads back with sha256sum -c, and fails on a
ZIP with one byte changed.

Usage: windows_packages.py WINDOWS_BUILD VERSION"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # nothing of the tests is left in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402

build, version = sys.argv[1], sys.argv[2]
release = tempfile.mkdtemp(prefix="clockmatch-packages-")
atexit.register(shutil.rmtree, release, ignore_errors=True)
source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
subprocess.run([os.path.join(source, "tools", "release"), build, release], check=True, capture_output=True)
expected = {
    "clockmatch-%s-win64.zip" % version: {"clockmatch.exe", "README.md", "LICENSE", "CHANGELOG.md", "PLACING.txt",
                                          "clockmatch-hourly.cmd",
                                          "clockmatch-hourly.xml"},
    "clockmatch-%s-win64-simulated-nnotes-for-testing.zip" % version: {"nnotes.dll", "SIMULATED-RUNTIME.txt"},
}
problems = []
for name, files in expected.items():
    with zipfile.ZipFile(os.path.join(release, name)) as archive:
        held = set(archive.namelist())
        programs = [n for n in held if n.endswith("clockmatch.exe")]
        problems += ["%s: %s" % (n, p) for n in programs for p in pe_resources.problems_of(archive.read(n), version)]
    if held != files:
        problems.append("%s holds %s, expected %s" % (name, sorted(held), sorted(files)))
sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=release, capture_output=True, text=True)
if sums.returncode != 0:
    problems.append("sha256sum -c SHA256SUMS: " + sums.stdout + sums.stderr)
# A ZIP changed by one byte no longer checks.
changed = os.path.join(release, "clockmatch-%s-win64.zip" % version)
with open(changed, "r+b") as f:
    f.seek(100)
    byte = f.read(1)
    f.seek(100)
    f.write(bytes([byte[0] ^ 1]))
if subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=release, capture_output=True).returncode == 0:
    problems.append("sha256sum -c SHA256SUMS passes on a changed ZIP")
print("\n".join(problems) or "packages ok")
sys.exit(1 if problems else 0)

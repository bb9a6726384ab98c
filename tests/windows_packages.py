#!/usr/bin/env python3
"""Makes the Windows ZIPs with cpack and checks what each holds: the program
package never carries a nnotes.dll, the simulated runtime comes on its own."""
import os
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402

build = sys.argv[1]
subprocess.run(["cpack", "-B", os.path.join(build, "packages")], cwd=build, check=True, capture_output=True)
version = sys.argv[2]
expected = {
    "clockmatch-%s-win64.zip" % version: {"clockmatch.exe", "README.md", "PLACING.txt"},
    "clockmatch-%s-win64-simulated-nnotes-for-testing.zip" % version: {"nnotes.dll"},
}
problems = []
for name, files in expected.items():
    with zipfile.ZipFile(os.path.join(build, "packages", name)) as archive:
        held = {os.path.basename(n) for n in archive.namelist() if not n.endswith("/")}
        programs = [n for n in archive.namelist() if n.endswith("clockmatch.exe")]
        # What cpack strips must keep the file properties and the manifest.
        problems += ["%s: %s" % (n, p) for n in programs for p in pe_resources.problems_of(archive.read(n), version)]
    if held != files:
        problems.append("%s holds %s, expected %s" % (name, sorted(held), sorted(files)))
print("\n".join(problems) or "packages ok")
sys.exit(1 if problems else 0)

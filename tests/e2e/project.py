"""What the tests take from the source tree as the build does: the project's
version, and the usage text that entry/usage.txt.in makes of it."""
import os
import re

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

with open(os.path.join(SOURCE, "CMakeLists.txt")) as _cmake:
    VERSION = re.search(r"project\(clockmatch VERSION ([0-9.]+)", _cmake.read()).group(1)

with open(os.path.join(SOURCE, "entry", "usage.txt.in")) as _usage:
    USAGE = _usage.read().replace("@PROJECT_VERSION@", VERSION)

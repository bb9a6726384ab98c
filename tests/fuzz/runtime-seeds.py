#!/usr/bin/env python3
"""Writes the runtime fuzzer's seeds (tests/fuzz/runtime-corpus) from the
scripted runtime's own cases: a display and a set that work, and each way the
unit tests have the runtime fail. The byte form is the one runtime_fuzzer.cpp
describes at its top; what a run reads after the last value given is 0.

Usage: runtime-seeds.py FOLDER"""
import os
import struct
import sys


def byte(v):
    return struct.pack("<B", v)


def short(v):
    return struct.pack("<H", v)


def int32(v):
    return struct.pack("<i", v)


def words(ws):
    return byte(len(ws)) + b"".join(byte(len(w)) + w.encode() for w in ws)


def text(t, terminated=True, capacity=255):
    """A text; one that fills its buffer's capacity has no terminator to say."""
    flag = b"" if len(t) >= capacity else byte(0 if terminated else 1)
    return short(len(t)) + t.encode() + flag


def written(t):
    """A text whose reported length is what was written."""
    return text(t) + byte(0)


def setup(args, fields=(2026, 12, 20, 1, 23, 59, 57, 42, -300, 1), os_time=(2026, 12, 20, 23, 59, 58),
          replaced=None, exit_bits_32=False, library_missing=False, entry_missing=False):
    out = words(args)
    if replaced is None:
        out += byte(0)
    else:
        out += byte(1) + words(replaced) + byte(0) * (len(replaced) + 1) + byte(0) + byte(0)
    out += b"".join(int32(v) for v in fields)
    year, month, day, hour, minute, second = os_time
    out += byte(0) + short(year - 1) + byte(month - 1) + byte(day - 1)
    out += byte(hour) + byte(minute) + byte(second)
    out += byte(library_missing) + byte(entry_missing) + byte(exit_bits_32)
    return out


OK = short(0)
STARTED = OK * 3  # StartRuntime, PrepareCommandLine, RegisterEntry
NOTES_TEXT = OK + written("2026-12-20 23:59:57")
OS_TEXT = OK + written("2026-12-20 23:59:58")
BUILT = OK * 2  # TimestampToFields, FieldsToTimestamp
DISPLAYED = NOTES_TEXT + BUILT + OS_TEXT
FAULT = written("Simulated runtime fault")

SEEDS = {
    "usage": setup([]) + STARTED,
    "display": setup(["/d"]) + STARTED + DISPLAYED,
    "set": setup(["/s"]) + STARTED + DISPLAYED + BUILT + OS_TEXT + OK,
    "set-fails": setup(["/s"]) + STARTED + DISPLAYED + BUILT + OS_TEXT + short(0x0200) + FAULT,
    "set-fails-without-text": setup(["/s"]) + STARTED + DISPLAYED + BUILT + OS_TEXT + short(0x3FFF) + written(""),
    "set-entry-missing": setup(["/s"], entry_missing=True) + STARTED + DISPLAYED,
    "library-missing": setup(["/s"], library_missing=True) + STARTED + DISPLAYED,
    "notes-time-not-converted": setup(["/d"]) + STARTED + short(0x8111) + byte(0) + FAULT + BUILT + OS_TEXT,
    "os-time-not-built": setup(["/d"]) + STARTED + NOTES_TEXT + OK + short(0x0107),
    "day-first-across-midnight": setup(["/s"], fields=(21, 12, 2026, 1, 0, 0, 1, 0, -300, 1)) + STARTED + NOTES_TEXT,
    "overlong-texts": setup(["/s"]) + STARTED + OK + text("T" * 80, capacity=80) + byte(1) + short(65535) + BUILT
    + OS_TEXT + BUILT + OS_TEXT + short(0x0123) + text("S" * 255) + byte(1) + short(65535),
    "start-fails": setup(["/d"]) + short(0x0200) + text("The runtime would not start") + int32(27),
    "start-fails-not-shown": setup(["/d"]) + short(0x8001) + text("not to be shown") + int32(15),
    "start-fails-result-256": setup(["/d"]) + short(0x0200) + text("") + int32(256),
    "prepare-fails": setup(["/d"]) + OK + short(0x0456) + text("The command line is wrong") + int32(3),
    "register-fails": setup(["/s"]) + OK * 2 + short(0x0789),
    "replaced-command-line": setup([], replaced=["/d"]) + STARTED + DISPLAYED,
    "windows-parent": setup(["/d"], exit_bits_32=True) + short(0x0200) + text("") + int32(256),
}


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(argv[0], exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(argv[0], name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Runs the end-to-end case table (cases.py) against a built clockmatch.

Each case runs the program as a process against the simulated runtime, in a
folder of its own, and checks the exact bytes of standard output, the exit
status and the state file afterwards. What differs between platforms for
reasons of the platform is said in the Platform classes below, and nowhere
else; the table is the same for all.
"""
import argparse
import concurrent.futures
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases as table  # noqa: E402

TIME_TEXT = r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"
TOKEN = re.compile(r"\{(T[+-]?\d*|state|reason:[A-Z]+)\}")
SLACK_SECONDS = 2


class Linux:
    name = "linux"
    # The OS's words for each reason the simulator passes on.
    reasons = {"EISDIR": "Is a directory", "ELOOP": "Too many levels of symbolic links",
               "EACCES": "Permission denied", "ENOTDIR": "Not a directory", "EFBIG": "File too large"}

    def __init__(self, build):
        self.build = build

    def command(self, runtime, args):
        return [os.path.join(self.build, "bin", "clockmatch")] + args

    def environment(self, runtime):
        if runtime == "without-set":
            return {"LD_LIBRARY_PATH": os.path.join(self.build, "lib", "without-set")}
        return {}

    def path(self, path):
        return path

    def normalise(self, output):
        return output


class Wine(Linux):
    """clockmatch.exe and the simulated nnotes.dll beside it, under Wine."""
    name = "wine"
    reasons = dict(Linux.reasons, EISDIR="it is a folder")
    parallel = 4

    def command(self, runtime, args):
        folder = os.path.join(self.build, "bin", "without-set" if runtime == "without-set" else "")
        return ["wine", os.path.join(folder, "clockmatch.exe")] + args

    def environment(self, runtime):
        return {"WINEPREFIX": os.path.join(self.build, "wine"), "WINEDEBUG": "-all",
                "HOME": os.environ.get("HOME", "/root")}

    def path(self, path):
        return "Z:" + path.replace("/", "\\")

    def normalise(self, output):
        # The console's text mode writes every "\n" as "\r\n".
        return output.replace(b"\r\n", b"\n")


def run_case(platform, case, work):
    state_file = os.path.join(work, case.state_path)
    os.makedirs(os.path.dirname(state_file), exist_ok=True)
    if case.state is table.FOLDER:
        os.makedirs(state_file)
    elif case.state is not None:
        with open(state_file, "wb") as f:
            f.write(case.state.encode("latin-1") if isinstance(case.state, str) else case.state)
    if case.arrange is not None:
        case.arrange(state_file)
    before = snapshot(state_file)

    zone = case.env.get("TZ", "UTC")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "TZ": zone,
           "NNOTES_SIM_STATE": platform.path(state_file)}
    env.update(platform.environment(case.runtime))
    env.update(case.env)
    env = {name: value for name, value in env.items() if value is not None}
    start = local_now(zone)
    # Output goes to files, not pipes: helpers that the platform starts on the
    # side (Wine's services) may keep a pipe open long after the program ends.
    with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
        process = subprocess.run(platform.command(case.runtime, case.args), env=env, cwd=work,
                                 stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr, timeout=120,
                                 preexec_fn=case.limit)
        end = local_now(zone)
        stdout.seek(0)
        stderr.seek(0)
        completed = subprocess.CompletedProcess(process.args, process.returncode, stdout.read(), stderr.read())

    problems = []
    output = platform.normalise(completed.stdout).decode("latin-1")
    pattern, offsets = expected_pattern(platform, case.stdout, state_file)
    match = re.fullmatch(pattern, output, re.DOTALL)
    if match is None:
        problems.append("standard output differs:\n  expected %r\n  got      %r" % (case.stdout, output))
    else:
        for text, offset in zip(match.groups(), offsets):
            shown = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")
            low = start.replace(microsecond=0) + datetime.timedelta(seconds=offset - SLACK_SECONDS)
            high = end + datetime.timedelta(seconds=offset + SLACK_SECONDS)
            if not low <= shown <= high:
                problems.append("time %s is not the OS time %+ds (%s to %s)" % (text, offset, low, high))

    expected_exit = case.exit
    if expected_exit is table.TEXT_LENGTH:
        shown_text = output[2:-4] if output.startswith("\r\n") and output.endswith("\r\n\r\n") else ""
        expected_exit = len(shown_text) or 255
    if completed.returncode != expected_exit:
        problems.append("exit status %d, expected %d" % (completed.returncode, expected_exit))

    problems += check_state(case.state_after, before, state_file)
    leftovers = sorted(set(os.listdir(os.path.dirname(state_file))) - {os.path.basename(state_file)}) \
        if os.path.isdir(os.path.dirname(state_file)) else []
    if leftovers:
        problems.append("files left beside the state file: %s" % leftovers)
    if completed.stderr:
        problems.append("standard error is not empty: %r" % completed.stderr[:400])
    return problems


def local_now(zone):
    return datetime.datetime.now(zoneinfo.ZoneInfo(zone)).replace(tzinfo=None)


def expected_pattern(platform, template, state_file):
    pattern, offsets, position = "", [], 0
    for token in TOKEN.finditer(template):
        pattern += re.escape(template[position:token.start()])
        word = token.group(1)
        if word.startswith("T"):
            pattern += TIME_TEXT
            offsets.append(int(word[1:] or 0))
        elif word == "state":
            pattern += re.escape(platform.path(state_file))
        else:
            pattern += re.escape(platform.reasons[word.split(":")[1]])
        position = token.end()
    return pattern + re.escape(template[position:]), offsets


def snapshot(path):
    if os.path.isdir(path):
        return table.FOLDER
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None
    except OSError:
        return "unreadable"


def check_state(expected, before, state_file):
    after = snapshot(state_file)
    if expected is table.UNCHANGED:
        return [] if after == before else ["state changed from %r to %r" % (before, after)]
    if expected is None:
        return [] if after is None else ["state file %r should not exist" % (after,)]
    if isinstance(expected, table.Near):
        text = after.decode("latin-1") if isinstance(after, bytes) else ""
        if not re.fullmatch(r"-?\d+(\.\d{1,2})?\n", text):
            return ["state %r is not a saved offset" % (after,)]
        if abs(float(text) - expected.seconds) > SLACK_SECONDS:
            return ["state offset %s is not near %s" % (text.strip(), expected.seconds)]
        return []
    return [] if after == expected.encode() else ["state is %r, expected %r" % (after, expected)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--platform", choices=["linux", "wine"], default="linux")
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    options = parser.parse_args()
    platform = PLATFORMS[options.platform](os.path.abspath(options.build))
    selected = [c for c in table.CASES if options.only is None or options.only in c.name]
    names = [c.name for c in table.CASES]
    assert len(names) == len(set(names)), "case names repeat"

    root = tempfile.mkdtemp(prefix="clockmatch-e2e-")
    failed = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=platform.parallel) as pool:
            futures = [(c, pool.submit(run_case, platform, c, os.path.join(root, "%03d" % i)))
                       for i, c in enumerate(selected)]
            for case, future in futures:
                problems = future.result()
                print("%s %s: %s" % ("ok  " if not problems else "FAIL", platform.name, case.name))
                for problem in problems:
                    print("     " + problem.replace("\n", "\n     "))
                failed += bool(problems)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (len(selected) - failed, failed))
    return 1 if failed or not selected else 0


Linux.parallel = 8
PLATFORMS = {"linux": Linux, "wine": Wine}

if __name__ == "__main__":
    sys.exit(main())

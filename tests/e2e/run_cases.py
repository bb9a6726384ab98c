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
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases as table  # noqa: E402

TIME_TEXT = r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"
TOKEN = re.compile(r"\{(T[+-]?\d*|state|reason:[A-Z]+)\}")
SLACK_SECONDS = 2
NOBODY = 65534


class Linux:
    name = "linux"
    # The OS's words for each reason the simulator passes on.
    reasons = {"EISDIR": "Is a directory", "ELOOP": "Too many levels of symbolic links",
               "EACCES": "Permission denied", "ENOTDIR": "Not a directory", "EFBIG": "File too large"}

    parallel = 8
    output_to_files = False
    # Kinds of case this platform cannot run, with the reason.
    cannot_run = {}

    def __init__(self, build, wrapper=()):
        self.build = build
        self.wrapper = list(wrapper)

    def command(self, runtime, args):
        return self.wrapper + [os.path.join(self.build, "bin", "clockmatch")] + args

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
    reasons = dict(Linux.reasons, EISDIR="it is a folder", ELOOP="The filename cannot be resolved.")
    parallel = 4
    output_to_files = True
    cannot_run = {
        # Wine runs only as the owner of its prefix, and as root it may write anywhere.
        "unprivileged": "the state's permissions cannot be taken from a Wine process",
        # A file-size limit would fall on Wine's own start-up as well.
        "limit": "a file-size limit would fall on Wine's own start-up too",
    }

    def command(self, runtime, args):
        folder = os.path.join(self.build, "bin", "without-set" if runtime == "without-set" else "")
        return self.wrapper + ["wine", os.path.join(folder, "clockmatch.exe")] + args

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
    lay_out_state(case, state_file)
    before = snapshot(state_file)
    as_root = os.geteuid() == 0
    if case.unprivileged and as_root:
        # nobody must reach the state's folder.
        for folder in (os.path.dirname(work), work):
            os.chmod(folder, 0o755)

    zone = case.env.get("TZ", "UTC")
    env = dict(environment(platform, case.runtime, work, state_file, zone), **case.env)
    command = platform.command(case.runtime, case.args)
    if case.file_size_limit is not None:
        command = ["prlimit", "--fsize=%d" % case.file_size_limit, "--"] + command
    # Root may read and write anything: a case without those rights runs as nobody.
    user = dict(user=NOBODY, group=NOBODY, extra_groups=[]) if case.unprivileged and as_root else {}

    start = local_now(zone)
    completed = run_program(platform, command, env, work, user)
    end = local_now(zone)
    give_back(work)

    output = platform.normalise(completed.stdout).decode("latin-1")
    problems = check_output(platform, case.stdout, output, state_file, start, end)
    expected_exit = case.exit
    if expected_exit is table.TEXT_LENGTH:
        shown_text = output[2:-4] if output.startswith("\r\n") and output.endswith("\r\n\r\n") else ""
        expected_exit = len(shown_text) or 255
    if completed.returncode != expected_exit:
        problems.append("exit status %d, expected %d" % (completed.returncode, expected_exit))
    if completed.stderr:
        problems.append("standard error is not empty: %r" % completed.stderr[:400])
    taken = (end - start).total_seconds()
    problems += check_state(case.state_after, before, state_file, taken)
    problems += check_leftovers(state_file)

    if case.then is not None and not problems:
        # The next run sees what this one left.
        args, expected = case.then
        start = local_now(zone)
        completed = run_program(platform, platform.command(case.runtime, args), env, work, {})
        end = local_now(zone)
        output = platform.normalise(completed.stdout).decode("latin-1")
        found = check_output(platform, expected, output, state_file, start, end)
        times = [datetime.datetime.strptime(t, "%Y-%m-%d %H:%M:%S") for t in re.findall(TIME_TEXT, output)]
        # Within a second, and whatever the runs themselves took on a busy machine.
        allowed = 1 + taken + (end - start).total_seconds()
        if not found and len(times) == 2 and abs((times[0] - times[1]).total_seconds()) > allowed:
            found.append("the clocks are %s apart" % abs(times[0] - times[1]))
        problems += ["then %s: %s" % (" ".join(args), problem) for problem in found]
    return problems


def environment(platform, runtime, work, state_file, zone):
    """All a run sees of its environment: nothing of the caller's but PATH."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "TZ": zone,
           "NNOTES_SIM_STATE": platform.path(state_file)}
    env.update(platform.environment(runtime))
    return env


def lay_out_state(case, state_file):
    os.makedirs(os.path.dirname(state_file), exist_ok=True)
    if case.state is table.FOLDER:
        os.makedirs(state_file)
    elif case.state is not None:
        with open(state_file, "wb") as f:
            f.write(case.state.encode("latin-1") if isinstance(case.state, str) else case.state)
    if case.arrange is not None:
        case.arrange(state_file)


def run_program(platform, command, env, work, user):
    if platform.output_to_files:
        # Helpers that Wine starts on the side may keep a pipe open long
        # after the program ends: its output goes to files instead.
        with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            process = subprocess.run(command, env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=stdout,
                                     stderr=stderr, timeout=120, **user)
            stdout.seek(0)
            stderr.seek(0)
            return subprocess.CompletedProcess(command, process.returncode, stdout.read(), stderr.read())
    # Pipes, which a file-size limit on the program does not touch.
    return subprocess.run(command, env=env, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                          **user)


def check_output(platform, template, output, state_file, start, end):
    """The output against its template, and each time shown against the OS clock of the run."""
    pattern, offsets = expected_pattern(platform, template, state_file)
    match = re.fullmatch(pattern, output, re.DOTALL)
    if match is None:
        return ["standard output differs:\n  expected %r\n  got      %r" % (template, output)]
    problems = []
    for text, offset in zip(match.groups(), offsets):
        shown = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")
        low = start.replace(microsecond=0) + datetime.timedelta(seconds=offset - SLACK_SECONDS)
        high = end + datetime.timedelta(seconds=offset + SLACK_SECONDS)
        if not low <= shown <= high:
            problems.append("time %s is not the OS time %+ds (%s to %s)" % (text, offset, low, high))
    return problems


def check_leftovers(state_file):
    folder = os.path.dirname(state_file)
    leftovers = sorted(set(os.listdir(folder)) - {os.path.basename(state_file)}) if os.path.isdir(folder) else []
    return ["files left beside the state file: %s" % leftovers] if leftovers else []


def give_back(work):
    """Undoes what a case took away, so that its results can be read and removed."""
    for folder, folders, files in os.walk(work):
        os.chmod(folder, 0o700)
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                os.chmod(path, 0o600)


def run_concurrent_sets(platform, work, count):
    """Many /s at once on one skewed state: each succeeds, and the state stays whole."""
    state_file = os.path.join(work, "state", "clock")
    os.makedirs(os.path.dirname(state_file))
    with open(state_file, "w") as f:
        f.write("3600\n")
    env = environment(platform, "full", work, state_file, "UTC")
    outputs = [tempfile.TemporaryFile() for _ in range(count)]
    processes = [subprocess.Popen(platform.command("full", ["/s"]), env=env, cwd=work, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.STDOUT) for out in outputs]
    started = time.monotonic()
    problems = []
    for process, out in zip(processes, outputs):
        status = process.wait(timeout=300)
        out.seek(0)
        text = platform.normalise(out.read()).decode("latin-1")
        out.close()
        if status != 0 or not re.search(r"\nNotes time successfully set to " + TIME_TEXT + r"\n$", text):
            problems.append("a run exited %d with %r" % (status, text))
    problems += check_state(table.Near(0), None, state_file, time.monotonic() - started)
    problems += check_leftovers(state_file)
    return problems[:5]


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
    """What stands at the state file's place, whatever its permissions."""
    if os.path.islink(path):
        return ("link", os.readlink(path))
    if os.path.isdir(path):
        return table.FOLDER
    if not os.path.exists(path):
        return None
    mode = os.stat(path).st_mode
    try:
        os.chmod(path, 0o600)
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.chmod(path, mode)


def check_state(expected, before, state_file, taken):
    """The state after a run that took `taken` seconds.

    A set saves the OS time of day, whole seconds read some time in the run,
    against the clock at the moment of saving: the offset it leaves is off by
    less than a second plus what the run took."""
    after = snapshot(state_file)
    if expected is table.UNCHANGED:
        return [] if after == before else ["state changed from %r to %r" % (before, after)]
    if expected is None:
        return [] if after is None else ["state file %r should not exist" % (after,)]
    if isinstance(expected, table.Near):
        text = after.decode("latin-1") if isinstance(after, bytes) else ""
        if not re.fullmatch(r"-?\d+(\.\d{1,2})?\n", text):
            return ["state %r is not a saved offset" % (after,)]
        if abs(float(text) - expected.seconds) > 1.01 + taken:
            return ["state offset %s is not near %s" % (text.strip(), expected.seconds)]
        return []
    return [] if after == expected.encode() else ["state is %r, expected %r" % (after, expected)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--platform", choices=sorted(PLATFORMS), default="linux")
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    parser.add_argument("--wrapper", default="", help="a command to run the program under, such as valgrind")
    parser.add_argument("--concurrent", type=int, default=0, metavar="N",
                        help="also run N /s at once on one state file")
    options = parser.parse_args()
    platform = PLATFORMS[options.platform](os.path.abspath(options.build), shlex.split(options.wrapper))
    if platform.wrapper:
        platform.cannot_run = dict(platform.cannot_run,
                                   limit="a file-size limit would fall on the wrapper's own files too")
    names = [c.name for c in table.CASES]
    assert len(names) == len(set(names)), "case names repeat"
    selected = [c for c in table.CASES if options.only is None or options.only in c.name]
    skipped = [c for c in selected if kinds(c) & platform.cannot_run.keys()]
    selected = [c for c in selected if c not in skipped]

    root = tempfile.mkdtemp(prefix="clockmatch-e2e-")
    results = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=platform.parallel) as pool:
            futures = [(c.name, pool.submit(run_case, platform, c, os.path.join(root, "%03d" % i)))
                       for i, c in enumerate(selected)]
            for name, future in futures:
                results.append(report(platform, name, future.result()))
        for case in skipped:
            reason = platform.cannot_run[sorted(kinds(case) & platform.cannot_run.keys())[0]]
            print("skip %s: %s: %s" % (platform.name, case.name, reason))
        if options.concurrent:
            problems = run_concurrent_sets(platform, os.path.join(root, "concurrent"), options.concurrent)
            results.append(report(platform, "%d runs of /s at once" % options.concurrent, problems))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    failed = results.count(False)
    print("%d passed, %d failed, %d skipped" % (len(results) - failed, failed, len(skipped)))
    return 1 if failed or not results else 0


def report(platform, name, problems):
    print("%s %s: %s" % ("ok  " if not problems else "FAIL", platform.name, name))
    for problem in problems:
        print("     " + problem.replace("\n", "\n     "))
    return not problems


def kinds(case):
    """What a case needs of its platform beyond running the program."""
    needs = {"unprivileged": case.unprivileged, "limit": case.file_size_limit is not None}
    return {kind for kind, needed in needs.items() if needed}


PLATFORMS = {"linux": Linux, "wine": Wine}

if __name__ == "__main__":
    sys.exit(main())

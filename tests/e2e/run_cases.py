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
import dataclasses
import datetime
import os
import pwd
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import traceback
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases as table  # noqa: E402

TIME_TEXT = r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"
TOKEN = re.compile(r"\{(T[+-]?\d*|state|reason:[A-Z]+)\}")
SLACK_SECONDS = 2
STATUS_LINE = "clockmatch exit status "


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

    def command(self, runtime, args, build=None):
        return self.wrapper + [os.path.join(build or self.build, "bin", "clockmatch")] + args

    def environment(self, runtime, build=None):
        if runtime == "without-set":
            return {"LD_LIBRARY_PATH": os.path.join(build or self.build, "lib", "without-set")}
        return {}

    def expected_exit(self, case):
        return case.exit

    def reporting_full_status(self, runtime, args, build, work):
        """The command, made to report an exit status wider than 8 bits."""
        return self.command(runtime, args, build)

    def full_status(self, completed):
        return completed

    def planted_runtime(self):
        """A runtime that cannot set the clock, and the name it is planted under."""
        return os.path.join(self.build, "lib", "without-set", "libnnotes.so"), "libnnotes.so"

    def program_files(self):
        """What a copy of the program needs, relative to the build folder."""
        return ["bin/clockmatch", "lib/libnnotes.so", "lib/without-set/libnnotes.so"]

    def path(self, path):
        return path

    def normalise(self, output):
        return output


def wine_launcher():
    """How to start a Windows program: wine, with the address space laid out
    the same each time.

    This Wine has no preloader to reserve the fixed address of the shared
    user data page before the process's libraries are placed; with the
    layout randomised, now and then one lands there, and the process dies at
    start with "failed to map the shared user data: c0000018" and exit
    status 1. setarch -R turns the randomisation off for Wine's processes;
    where that is not allowed, say so."""
    if subprocess.run(["setarch", "-R", "true"], capture_output=True).returncode == 0:
        return ["setarch", "-R", "wine"]
    print("note: setarch -R is not allowed here, so now and then a Wine process may fail to start")
    return ["wine"]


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

    def __init__(self, build, wrapper=()):
        super().__init__(build, wrapper)
        self.wine = wine_launcher()

    def program(self, runtime, build):
        folder = os.path.join(build or self.build, "bin", "without-set" if runtime == "without-set" else "")
        return os.path.join(folder, "clockmatch.exe")

    def command(self, runtime, args, build=None):
        return self.wrapper + self.wine + [self.program(runtime, build)] + args

    def environment(self, runtime, build=None):
        # Wine's own errors only, so that a run that fails in Wine says why.
        return {"WINEPREFIX": os.path.join(self.build, "wine"), "WINEDEBUG": "-all,err+all",
                "HOME": os.environ.get("HOME", "/root")}

    def path(self, path):
        return "Z:" + path.replace("/", "\\")

    def expected_exit(self, case):
        return case.exit if case.windows_exit is None else case.windows_exit

    def planted_runtime(self):
        return os.path.join(self.build, "bin", "without-set", "nnotes.dll"), "nnotes.dll"

    # The wine process hands its parent only the low 8 bits of the Windows
    # exit status, as any POSIX process does: a batch file prints all of it.
    def reporting_full_status(self, runtime, args, build, work):
        batch = os.path.join(work, "full-status.cmd")
        with open(batch, "w", newline="\r\n") as f:
            f.write('@"%s" %s\n@echo %s%%errorlevel%%\n' % (self.path(self.program(runtime, build)), " ".join(args),
                                                          STATUS_LINE))
        return self.wrapper + self.wine + ["cmd", "/c", self.path(batch)]

    def full_status(self, completed):
        output, _, status = completed.stdout.rpartition(STATUS_LINE.encode())
        return subprocess.CompletedProcess(completed.args, int(status.strip() or b"-1"), output, completed.stderr)

    def normalise(self, output):
        # The console's text mode writes every "\n" as "\r\n".
        return output.replace(b"\r\n", b"\n")


def run_case(platform, case, work, unprivileged):
    if case.across_midnight:
        case = across_midnight(case)
    state_file = os.path.join(work, case.state_path)
    lay_out_state(case, state_file)
    if case.planted:
        # In the folder the program is started from, where a user may leave files.
        source, name = platform.planted_runtime()
        shutil.copy(source, os.path.join(work, name))
    before = snapshot(state_file)
    user, build = {}, None
    if case.unprivileged and unprivileged.user is not None:
        # Root may read and write anything: the case runs as a user who may
        # not, from a copy of the program that user can reach.
        user = dict(user=unprivileged.user.pw_uid, group=unprivileged.user.pw_gid, extra_groups=[])
        build = unprivileged.build
        for folder in (os.path.dirname(work), work):
            os.chmod(folder, 0o755)

    zone = case.env.get("TZ", "UTC")
    env = dict(environment(platform, case.runtime, work, state_file, zone, build), **case.env)
    wide = case.windows_exit is not None
    if wide:
        command = platform.reporting_full_status(case.runtime, case.args, build, work)
    else:
        command = platform.command(case.runtime, case.args, build)
    if case.file_size_limit is not None:
        command = ["prlimit", "--fsize=%d" % case.file_size_limit, "--"] + command

    start = local_now(zone)
    completed = run_program(platform, command, env, work, user)
    end = local_now(zone)
    give_back(work)
    if wide:
        completed = platform.full_status(completed)

    output = platform.normalise(completed.stdout).decode("latin-1")
    problems = check_output(platform, case.stdout, output, state_file, start, end)
    expected_exit = platform.expected_exit(case)
    if expected_exit is table.TEXT_LENGTH:
        shown_text = output[2:-4] if output.startswith("\r\n") and output.endswith("\r\n\r\n") else ""
        expected_exit = len(shown_text) or 255
    if completed.returncode != expected_exit:
        problems.append("exit status %d, expected %d" % (completed.returncode, expected_exit))
    if completed.stderr:
        problems.append("standard error is not empty: %r" % completed.stderr[:2000])
    taken = (end - start).total_seconds()
    problems += check_state(case.state_after, before, state_file)
    problems += check_leftovers(state_file)

    if case.then is not None and not problems:
        # The next run sees what this one left.
        args, expected = case.then
        start = local_now(zone)
        completed = run_program(platform, platform.command(case.runtime, args, build), env, work, user)
        end = local_now(zone)
        output = platform.normalise(completed.stdout).decode("latin-1")
        found = check_output(platform, expected, output, state_file, start, end)
        if completed.returncode != 0 or completed.stderr:
            found.append("exit status %d, standard error %r" % (completed.returncode, completed.stderr[:2000]))
        times = [datetime.datetime.strptime(t, "%Y-%m-%d %H:%M:%S") for t in re.findall(TIME_TEXT, output)]
        # Within a second, and whatever the runs themselves took on a busy machine.
        allowed = 1 + taken + (end - start).total_seconds()
        if not found and len(times) == 2 and abs((times[0] - times[1]).total_seconds()) > allowed:
            found.append("the clocks are %s apart" % abs(times[0] - times[1]))
        problems += ["then %s: %s" % (" ".join(args), problem) for problem in found]
    return problems


def environment(platform, runtime, work, state_file, zone, build=None):
    """All a run sees of its environment: nothing of the caller's but PATH."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "TZ": zone,
           "NNOTES_SIM_STATE": platform.path(state_file)}
    env.update(platform.environment(runtime, build))
    return env


def across_midnight(case):
    """The case with the Notes clock put on the other side of midnight from the
    OS clock, less than 12 hours away from it, and its times of day more than
    12 hours apart: {T+skew} in its output stands for the skew.

    The OS clock's own zone is chosen to keep its time of day away from noon,
    where no such pair exists, and away from midnight, which the run must not
    cross."""
    now = local_now("UTC")
    zone = "UTC" if 2 <= now.hour < 10 or 14 <= now.hour < 22 else "Etc/GMT-6"
    local = local_now(zone)
    second_of_day = local.hour * 3600 + local.minute * 60 + local.second
    # Notes 30 s into tomorrow, or 30 s before today began.
    skew = 86400 - second_of_day + 30 if second_of_day >= 43200 else -(second_of_day + 30)
    return dataclasses.replace(case, state="%d" % skew, env=dict(case.env, TZ=zone),
                               stdout=case.stdout.replace("{T+skew}", "{T%+d}" % skew))


def lay_out_state(case, state_file):
    os.makedirs(os.path.dirname(state_file), exist_ok=True)
    # Open to a user without root's rights, whatever the umask; a case takes
    # away what it means to take away in its arrange step.
    os.chmod(os.path.dirname(state_file), 0o755)
    if case.state is table.FOLDER:
        os.makedirs(state_file)
    elif case.state is not None:
        with open(state_file, "wb") as f:
            f.write(case.state.encode("latin-1") if isinstance(case.state, str) else case.state)
        os.chmod(state_file, 0o644)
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
    outputs = [(tempfile.TemporaryFile(), tempfile.TemporaryFile()) for _ in range(count)]
    processes = [subprocess.Popen(platform.command("full", ["/s"]), env=env, cwd=work, stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=err) for out, err in outputs]
    started = time.monotonic()
    problems = []
    for process, (out, err) in zip(processes, outputs):
        status = process.wait(timeout=300)
        out.seek(0)
        err.seek(0)
        text = platform.normalise(out.read()).decode("latin-1")
        errors = err.read().decode("latin-1")
        out.close()
        err.close()
        if status != 0 or errors or not re.search(r"\nNotes time successfully set to " + TIME_TEXT + r"\n$", text):
            problems.append("a run exited %d with %r and standard error %r" % (status, text, errors[:2000]))
    # They queue for the processor after the same edge of the second: the
    # last may save its offset a while after it read the OS time.
    problems += check_state(table.Near(0, within=1.01 + time.monotonic() - started), None, state_file)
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


def check_state(expected, before, state_file):
    """The state after a run.

    A set reads the OS time in whole seconds on the edge of a second and saves
    it against the clock a few milliseconds later: the offset it leaves is
    off by those milliseconds, in hundredths."""
    after = snapshot(state_file)
    if expected is table.UNCHANGED:
        return [] if after == before else ["state changed from %r to %r" % (before, after)]
    if expected is None:
        return [] if after is None else ["state file %r should not exist" % (after,)]
    if isinstance(expected, table.Near):
        text = after.decode("latin-1") if isinstance(after, bytes) else ""
        if not re.fullmatch(r"-?\d+(\.\d{1,2})?\n", text):
            return ["state %r is not a saved offset" % (after,)]
        if abs(float(text) - expected.seconds) > expected.within:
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
        unprivileged = Unprivileged(platform, root, any(c.unprivileged for c in selected))
        if unprivileged.missing:
            skipped += [c for c in selected if c.unprivileged]
            selected = [c for c in selected if not c.unprivileged]
        with concurrent.futures.ThreadPoolExecutor(max_workers=platform.parallel) as pool:
            futures = [(c.name, pool.submit(run_case, platform, c, os.path.join(root, "%03d" % i), unprivileged))
                       for i, c in enumerate(selected)]
            for name, future in futures:
                results.append(report(platform, name, problems_of(future)))
        for case in skipped:
            print("skip %s: %s: %s" % (platform.name, case.name, skip_reason(platform, case, unprivileged)))
        if options.concurrent:
            name = "%d runs of /s at once" % options.concurrent
            with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
                future = pool.submit(run_concurrent_sets, platform, os.path.join(root, "concurrent"),
                                     options.concurrent)
                results.append(report(platform, name, problems_of(future)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    failed = results.count(False)
    print("%d passed, %d failed, %d skipped" % (len(results) - failed, failed, len(skipped)))
    return 1 if failed or not results else 0


def problems_of(future):
    """A case's problems; a case that could not be run at all is one problem."""
    try:
        return future.result()
    except Exception as error:  # reported as a failed case, and the others still run
        return ["could not be run: " + "".join(traceback.format_exception_only(type(error), error)).strip()]


class Unprivileged:
    """How cases run that need a user without root's rights over the state.

    As an ordinary user the cases run as that user, and the file modes alone
    keep the state from the program. As root they run as nobody, from a copy
    of the program in the run's own folder, since the checkout may lie where
    only root can enter (under /root, say). `missing` says why they cannot
    run, if they cannot."""

    def __init__(self, platform, root, needed):
        self.user, self.build, self.missing = None, None, None
        if not needed or os.geteuid() != 0:
            return
        try:
            self.user = pwd.getpwnam("nobody")
        except KeyError:
            self.missing = "there is no user nobody to run it without root's rights"
            return
        closed = [f for f in ancestors(root) if not os.stat(f).st_mode & stat.S_IXOTH]
        if closed:
            self.user, self.missing = None, "nobody cannot reach the temporary folder %s" % closed[0]
            return
        os.chmod(root, 0o755)
        self.build = os.path.join(root, "program")
        for name in platform.program_files():
            source, copy = os.path.join(platform.build, name), os.path.join(self.build, name)
            if os.path.exists(source):
                os.makedirs(os.path.dirname(copy), exist_ok=True)
                shutil.copy(source, copy)
        # Whatever the umask that built and copied them.
        for folder, _, files in os.walk(self.build):
            os.chmod(folder, 0o755)
            for name in files:
                os.chmod(os.path.join(folder, name), 0o755)


def ancestors(folder):
    """The folders above this one, from the top."""
    parent = os.path.dirname(folder)
    return [] if parent == folder else ancestors(parent) + [parent]


def skip_reason(platform, case, unprivileged):
    cannot = sorted(kinds(case) & platform.cannot_run.keys())
    return platform.cannot_run[cannot[0]] if cannot else unprivileged.missing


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

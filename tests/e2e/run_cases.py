#!/usr/bin/env python3
"""Runs the end-to-end case table (cases.py) against a built clockmatch.

Each case runs the program as a process against the simulated runtime, in a
folder of its own, and checks the exact bytes of standard output and
standard error, the exit status its parent sees and the state file
afterwards. What differs between platforms is said in platforms.py, and
nowhere else; the table is the same for all.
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
import traceback
import zoneinfo

sys.dont_write_bytecode = True  # nothing of the runner is left in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases as table  # noqa: E402
import simulator_cases  # noqa: E402
from concurrent_sets import run_concurrent_sets, run_load  # noqa: E402
from platforms import PLATFORMS, environment, forget_faked_clock, outer_offset  # noqa: E402
from state import (check_after, check_leftovers, check_mode, check_owner, check_state, give_back,  # noqa: E402
                   lay_out_state, snapshot)

TIME_TEXT = r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"
TOKEN = re.compile(r"\{(T[+-]?\d*|O[:~]-?[\d.]+|state|folder|above|beyond|user|reason:[A-Z]+)\}")
# The figures of a measured offset. How wide its bound is hangs on how busy
# the machine is, and is the unit tests' to judge; a run's is judged by
# whether it holds the offset.
OFFSET_TEXT = r"([+-]\d+\.\d{4}) s \(\+-(\d+\.\d{4}) s\)"
SLACK_SECONDS = 2


class OsClock:
    """The OS clock a run sees: the real one, or one moved by whole seconds
    with libfaketime, which every process of the run (the program, Wine,
    valgrind) then sees alike, the monotonic clock left as it is.

    The library is preloaded without Debian's faketime command, which keeps
    a file open on the program's standard output when that is closed. It is
    named with $LIB, which the dynamic loader makes each process's own
    library folder: with Wine's 32-bit loader installed a run has 32-bit
    processes as well as 64-bit ones, and each takes the library of its own
    kind."""

    LIBRARY = "/usr/$LIB/faketime/libfaketime.so.1"

    def __init__(self, offset=0):
        self.offset = offset

    @staticmethod
    def at(moment, zone):
        """A clock that reads `moment` now in `zone`: "HH:MM:SS" of today, or
        "YYYY-MM-DD HH:MM:SS", with "+HH:MM" after it for one of the two
        moments a zone shows twice."""
        local = zoneinfo.ZoneInfo(zone)
        real = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=outer_offset())
        if len(moment) == 8:
            target = datetime.datetime.combine(real.astimezone(local).date(), datetime.time.fromisoformat(moment))
        else:
            target = datetime.datetime.fromisoformat(moment)
        if target.tzinfo is None:
            target = target.replace(tzinfo=local)
        return OsClock(round((target - real).total_seconds()))

    def now(self, zone):
        """The local time of day the run's OS clock reads in `zone`, as the
        program shows it: by the zone's offset at that moment. A clock not
        moved is the one this runs under, which the run's processes share."""
        moved = self.offset - outer_offset() if self.offset else 0
        moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=moved)
        return moment.astimezone(zoneinfo.ZoneInfo(zone)).replace(tzinfo=None)

    def run(self, platform, command, env):
        """The command and environment of a run on this clock."""
        return platform.with_faked_clock(command, env, self.variables())

    @staticmethod
    def forget(pid):
        forget_faked_clock(pid)

    def variables(self):
        if not self.offset:
            return {}
        require_faketime("x86_64-linux-gnu", "libfaketime")
        # Ahead of the sanitizers' runtime, which then must not insist on coming first.
        return dict(LD_PRELOAD=self.LIBRARY, FAKETIME="%+d" % self.offset, FAKETIME_DONT_FAKE_MONOTONIC="1",
                    ASAN_OPTIONS="verify_asan_link_order=0")


@dataclasses.dataclass
class Run:
    """One run of the program and what it is to show."""
    args: list
    stdout: str
    exit: object = 0
    stderr: str = ""
    stdout_to: object = None
    file_size_limit: object = None


def require_faketime(folder, package):
    """libfaketime for processes of one kind, which $LIB names by its library folder."""
    if not os.path.exists(OsClock.LIBRARY.replace("$LIB", "lib/" + folder)):
        raise RuntimeError("libfaketime is not installed for %s processes (Debian's %s)" % (folder, package))


def waits_for_midnight(case):
    """Whether the case is a set whose clocks are to pass midnight first."""
    return "/s" in case.args and case.os_clock in (table.BEFORE_MIDNIGHT, table.AFTER_MIDNIGHT)


def run_case(platform, case, work, unprivileged, clock):
    zone = case.env.get("TZ", "UTC")
    if case.os_clock is not None:
        clock = OsClock.at(case.os_clock, zone)
    if case.stdout_to == "closed":
        # libfaketime opens a file of its own as it starts, which would take
        # the closed standard output's place; these cases hang on no time of day.
        clock = OsClock()
    user, build = {}, None
    if case.unprivileged and unprivileged.user is not None:
        # Root may read and write anything: the case runs as a user who may
        # not, from a copy of the program that user can reach.
        user = dict(user=unprivileged.user.pw_uid, group=unprivileged.user.pw_gid, extra_groups=[])
        build = unprivileged.build
        # In a folder of the user's own, as the runtime asks of the state's.
        work = os.path.join(unprivileged.work, os.path.basename(work))
    state_file = os.path.join(work, case.state_path)
    lay_out_state(case, state_file, platform, work, (user["user"], user["group"]) if user else None)
    if case.planted:
        # In the folder the program is started from, where a user may leave files.
        source, name = platform.planted_runtime()
        shutil.copy(source, os.path.join(work, name))
    before = snapshot(state_file)
    env = dict(environment(platform, case.runtime, work, state_file, zone, build), **case.env)
    runtime_log = os.path.join(work, "runtime.log")
    if case.runtime_log is not None:
        env["NNOTES_SIM_LOG"] = platform.path(runtime_log)

    stdout = case.stdout if case.cut_at is None else cut(platform, case.stdout, state_file, case.cut_at)
    first = Run(case.args, stdout, case.exit, case.stderr, case.stdout_to, case.file_size_limit)
    problems, output, taken = run_once(platform, clock, first, case.runtime, env, work, user, build, state_file, zone)
    problems += check_state(case.state_after, before, state_file)
    problems += check_mode(case, state_file)
    problems += check_owner(case.owner, state_file)
    problems += check_leftovers(state_file, case.beside, work)
    problems += check_after(case.after, work)
    if case.runtime_log is not None:
        problems += check_runtime_log(case.runtime_log.replace("\n", platform.line_end), runtime_log)

    if case.then is not None and not problems:
        # The next run sees what this one left: the clocks then agree to
        # within a second, and whatever the runs themselves took.
        args, expected = case.then
        found, output, taken_then = run_once(platform, clock, Run(args, expected), case.runtime, env, work, user,
                                             build, state_file, zone)
        times = [datetime.datetime.strptime(t, "%Y-%m-%d %H:%M:%S") for t in re.findall(TIME_TEXT, output)]
        if not found and len(times) == 2 and abs((times[0] - times[1]).total_seconds()) > 1 + taken + taken_then:
            found.append("the clocks are %s apart" % abs(times[0] - times[1]))
        problems += ["then %s: %s" % (" ".join(args), problem) for problem in found]
    return problems


def cut(platform, template, state_file, most):
    """A start-up text's template with its paths and reasons written out,
    and the text cut to `most` bytes, as the runtime hands it over."""
    def written(token):
        word = token.group(1)
        if word == "state":
            return platform.path(state_file)
        if word == "folder":
            return platform.path(os.path.dirname(state_file))
        return platform.reasons[word.split(":")[1]]
    text = TOKEN.sub(written, template)
    assert text.startswith("\n") and text.endswith("\n\n"), "only a start-up text is cut"
    return "\n" + text[1:-2].encode()[:most].decode() + "\n\n"


def check_runtime_log(expected, path):
    """The runtime's own log holds its own lines, and nothing of the program's."""
    try:
        with open(path, "rb") as f:
            found = f.read().decode("latin-1")
    except FileNotFoundError:
        found = None
    return [] if found == expected else ["the runtime's log holds %r, expected %r" % (found, expected)]


def run_once(platform, clock, run, runtime, env, work, user, build, state_file, zone):
    """Runs the program once and checks what it printed and how it exited:
    (problems, standard output, seconds taken)."""
    expected_exit = run.exit.get(platform.name) if isinstance(run.exit, dict) else run.exit
    run = dataclasses.replace(run, exit=expected_exit)
    result = None if run.exit is table.TEXT_LENGTH else run.exit
    command = platform.command(runtime, run.args, build, work, result)
    if run.file_size_limit is not None:
        command = ["prlimit", "--fsize=%d" % run.file_size_limit, "--"] + command
    start = clock.now(zone)
    command, env = clock.run(platform, command, env)
    completed = run_program(platform, command, env, work, user, run.stdout_to)
    end = clock.now(zone)
    give_back(work)

    output = completed.stdout.decode("latin-1")
    problems = check_output(platform, run.stdout, output, state_file, start, end)
    if run.exit is table.TEXT_LENGTH:
        line_end = platform.line_end
        shown = output[len(line_end):-2 * len(line_end)] if output.startswith(line_end) else ""
        result = len(shown) if shown else -1
    status = platform.exit_status(completed, work)
    if status != platform.seen_exit(result):
        problems.append("exit status %d, expected %d" % (status, platform.seen_exit(result)))
    errors = completed.stderr.decode("latin-1")
    if re.fullmatch(expected_pattern(platform, run.stderr, state_file)[0], errors, re.DOTALL) is None:
        problems.append("standard error %r, expected %r" % (errors[:2000], run.stderr))
    return problems, output, (end - start).total_seconds()


def run_program(platform, command, env, work, user, stdout_to):
    if stdout_to == "closed":
        command = ["sh", "-c", 'exec "$@" >&-', "sh"] + command
    options = dict(env=env, cwd=work, stdin=subprocess.DEVNULL, **user)
    # Helpers that Wine starts on the side may keep a pipe open long after
    # the program ends: its output goes to files instead. Elsewhere pipes,
    # which a file-size limit on the program does not touch.
    with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
        if stdout_to == "full":
            with open("/dev/full", "wb") as full:
                status, _, _ = run_faked(command, full, stderr, options)
            return subprocess.CompletedProcess(command, status, b"", read_back(stderr))
        if stdout_to == "over the limit":
            # A log that has already grown past the limit: what reaches it is what was appended.
            log = os.path.join(work, "over-the-limit.log")
            with open(log, "wb") as f:
                f.write(b"an earlier run\n" * 200)
            with open(log, "ab") as appended:
                status, _, _ = run_faked(command, appended, stderr, options)
            with open(log, "rb") as f:
                return subprocess.CompletedProcess(command, status, f.read()[3000:], read_back(stderr))
        if platform.output_to_files:
            status, _, _ = run_faked(command, stdout, stderr, options)
            return subprocess.CompletedProcess(command, status, read_back(stdout), read_back(stderr))
    status, out, errors = run_faked(command, subprocess.PIPE, subprocess.PIPE, options)
    return subprocess.CompletedProcess(command, status, out, errors)


def run_faked(command, stdout, stderr, options):
    """Runs a command to its end, or kills it after two minutes: (status,
    standard output, standard error), the two when piped. Then removes what
    libfaketime left, if the run was under it: it shares its clock among a
    run's processes through a semaphore and a shared memory object named
    after the run's first process, and only that process removes them, at an
    exit it never reaches when it becomes another program (prlimit, sh and
    the Wine loader do)."""
    process = subprocess.Popen(command, stdout=stdout, stderr=stderr, **options)
    try:
        out, errors = process.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    finally:
        if "FAKETIME" in options["env"] or "FAKETIME=" in " ".join(command):
            OsClock.forget(process.pid)
    return process.returncode, out, errors


def read_back(file):
    file.seek(0)
    return file.read()


def check_output(platform, template, output, state_file, start, end):
    """The output against its template, and each time shown against the OS clock of the run."""
    pattern, offsets = expected_pattern(platform, template, state_file)
    match = re.fullmatch(pattern, output, re.DOTALL)
    if match is None:
        return ["standard output differs:\n  expected %r\n  got      %r" % (template, output)]
    problems = []
    groups = list(match.groups())
    for offset in offsets:
        if isinstance(offset, str):
            # {O:X}: the interval printed holds the offset X, in seconds; {O~X}:
            # it comes within 50 ms of it, where X is only near the saved offset.
            middle, half = float(groups.pop(0)), float(groups.pop(0))
            target, slack = float(offset[2:]), 0.0 if offset[1] == ":" else 0.05
            if not middle - half - slack <= target <= middle + half + slack:
                problems.append("offset %+.4f s (+-%.4f s) does not hold %s s" % (middle, half, offset[2:]))
            continue
        text = groups.pop(0)
        shown = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")
        low = start.replace(microsecond=0) + datetime.timedelta(seconds=offset - SLACK_SECONDS)
        high = end + datetime.timedelta(seconds=offset + SLACK_SECONDS)
        if not low <= shown <= high:
            problems.append("time %s is not the OS time %+ds (%s to %s)" % (text, offset, low, high))
    return problems


def expected_pattern(platform, template, state_file):
    def literal(text):
        return re.escape(text.replace("\n", platform.line_end))

    pattern, offsets, position = "", [], 0
    for token in TOKEN.finditer(template):
        pattern += literal(template[position:token.start()])
        word = token.group(1)
        if word.startswith("T"):
            pattern += TIME_TEXT
            offsets.append(int(word[1:] or 0))
        elif word.startswith("O"):
            pattern += OFFSET_TEXT
            offsets.append(word)
        elif word == "state":
            pattern += re.escape(platform.path(state_file))
        elif word == "folder":
            pattern += re.escape(platform.path(os.path.dirname(state_file)))
        elif word == "above":
            pattern += re.escape(platform.path(os.path.dirname(os.path.dirname(state_file))))
        elif word == "beyond":
            pattern += re.escape(platform.path(os.path.dirname(os.path.dirname(os.path.dirname(state_file)))))
        elif word == "user":
            pattern += re.escape(pwd.getpwuid(os.geteuid()).pw_name)
        else:
            pattern += re.escape(platform.reasons[word.split(":")[1]])
        position = token.end()
    return pattern + literal(template[position:]), offsets


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--platform", choices=sorted(PLATFORMS), default="linux")
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--table", choices=("program", "simulator", "none"), default="program",
                        help="the program's cases, or the simulated runtime's own (its state file and settings), "
                             "run once for each build of it, or none (for --concurrent or --load alone)")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    parser.add_argument("--wrapper", default="", help="a command to run the program under, such as valgrind")
    parser.add_argument("--variant", default="", help="Windows: the folder under bin/ that holds the program and "
                                                      "the runtimes to run it against, such as stdcall")
    parser.add_argument("--concurrent", type=int, default=0, metavar="N",
                        help="also run N /s at once on one state file")
    parser.add_argument("--load", type=int, default=0, metavar="N",
                        help="also run N /s at once, each on a state file of its own")
    parser.add_argument("--os-clock", metavar="HH:MM:SS",
                        help="run every case that sets no clock of its own as if the OS clock read this "
                             "time of day (UTC) when the table starts")
    options = parser.parse_args()
    # The folders the cases make are open to none but their owner to write,
    # as the runtime asks of the state's, whatever the caller's umask.
    os.umask(0o022)
    extra = {"variant": options.variant} if options.variant else {}
    platform = PLATFORMS[options.platform](os.path.abspath(options.build), shlex.split(options.wrapper), **extra)
    if platform.wrapper:
        platform.cannot_run = dict(platform.cannot_run,
                                   limit="a file-size limit would fall on the wrapper's own files too")
    clock = OsClock.at(options.os_clock, "UTC") if options.os_clock else OsClock()
    cases = {"program": table.CASES, "simulator": simulator_cases.CASES, "none": []}[options.table]
    names = [c.name for c in table.CASES + simulator_cases.CASES]
    assert len(names) == len(set(names)), "case names repeat"
    selected = [c for c in cases if options.only is None or options.only in c.name]
    cannot_run = dict(platform.cannot_run)
    if os.geteuid() != 0:
        cannot_run["another user"] = "only root can give a file or a link to another user"
    skipped = [c for c in selected if kinds(c) & cannot_run.keys()]
    selected = [c for c in selected if c not in skipped]

    root = tempfile.mkdtemp(prefix="clockmatch-e2e-")
    results, unprivileged = [], None
    try:
        unprivileged = Unprivileged(platform, root, any(c.unprivileged for c in selected))
        if unprivileged.missing:
            skipped += [c for c in selected if c.unprivileged]
            selected = [c for c in selected if not c.unprivileged]
        with concurrent.futures.ThreadPoolExecutor(max_workers=platform.parallel) as pool:
            # The sets that wait for midnight first, so that the rest runs while they wait;
            # reported in the table's order.
            waits = sorted(range(len(selected)), key=lambda i: not waits_for_midnight(selected[i]))
            submitted = {i: pool.submit(run_case, platform, selected[i], os.path.join(root, "%03d" % i),
                                        unprivileged, clock) for i in waits}
            for i, c in enumerate(selected):
                results.append(report(platform, c.name, problems_of(submitted[i])))
        for case in skipped:
            print("skip %s: %s: %s" % (platform.name, case.name, skip_reason(cannot_run, case, unprivileged)))
        if options.concurrent:
            # At midday, since an hour's skew is to be set whenever the table runs.
            results.append(report(platform, "%d runs of /s at once" % options.concurrent,
                                  problems_of_call(run_concurrent_sets, platform, OsClock.at("12:00:00", "UTC"),
                                                   os.path.join(root, "concurrent"), options.concurrent)))
        if options.load:
            results.append(report(platform, "%d runs of /s at once, each on its own state" % options.load,
                                  problems_of_call(run_load, platform, OsClock.at("12:00:00", "UTC"),
                                                   os.path.join(root, "load"), options.load)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if unprivileged is not None and unprivileged.work is not None:
            shutil.rmtree(unprivileged.work, ignore_errors=True)
    failed = results.count(False)
    print("%d passed, %d failed, %d skipped" % (len(results) - failed, failed, len(skipped)))
    return 1 if failed or not results else 0


def problems_of_call(function, *arguments):
    """problems_of, for a call made here."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        return problems_of(pool.submit(function, *arguments))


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
        self.user, self.build, self.missing, self.work = None, None, None, None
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
        # The cases' folders, beside root's own: the user's, as the state's must be.
        self.work = tempfile.mkdtemp(prefix="clockmatch-e2e-%s-" % self.user.pw_name)
        os.chown(self.work, self.user.pw_uid, self.user.pw_gid)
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


def skip_reason(cannot_run, case, unprivileged):
    cannot = sorted(kinds(case) & cannot_run.keys())
    return cannot_run[cannot[0]] if cannot else unprivileged.missing


def report(platform, name, problems):
    print("%s %s: %s" % ("ok  " if not problems else "FAIL", platform.name, name))
    for problem in problems:
        print("     " + problem.replace("\n", "\n     "))
    return not problems


def kinds(case):
    """What a case needs of its platform beyond running the program."""
    needs = {"unprivileged": case.unprivileged, "limit": case.file_size_limit is not None,
             "posix files": case.mode is not None or case.through_link or case.folder_mode is not None or
             case.posix_only,
             "leftover": "{killed}" in case.beside,
             "another user": case.another_user or case.owner is not None}
    return {kind for kind, needed in needs.items() if needed}


if __name__ == "__main__":
    sys.exit(main())

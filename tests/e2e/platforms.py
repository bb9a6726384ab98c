"""What differs between the platforms the case table runs on, for reasons of
the platform, and nowhere else: how the program is started, what its parent
sees of its exit status, its line ends and the OS's words for errors."""
import datetime
import functools
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "windows"))
import pe_resources  # noqa: E402

STATUS_FILE = "exit-status"
FAKETIME_LIBRARY = "/usr/$LIB/faketime/libfaketime.so.1"


@functools.lru_cache(maxsize=None)
def outer_offset():
    """Seconds that the clock this process runs under is ahead of the real
    one: 0, or what libfaketime, when it is loaded here, was told (FAKETIME,
    else ~/.faketimerc, else /etc/faketimerc), which must then be relative,
    as +3600 is."""
    with open("/proc/self/maps") as f:
        if "libfaketime" not in f.read():
            return 0
    setting = os.environ.get("FAKETIME")
    for rc in (os.path.expanduser("~/.faketimerc"), "/etc/faketimerc"):
        if setting is None and os.path.exists(rc):
            with open(rc) as f:
                setting = f.read().strip()
    found = re.fullmatch(r"([+-]\d+(?:\.\d+)?)([smhd]?)", setting or "")
    if found is None:
        raise RuntimeError("this runs under libfaketime with %r, not a relative clock such as +3600" % setting)
    return float(found.group(1)) * {"": 1, "s": 1, "m": 60, "h": 3600, "d": 86400}[found.group(2)]


def forget_faked_clock(pid):
    """Removes the semaphore and shared memory libfaketime made for the run
    whose first process had this number: only that process removes them,
    at an exit it never reaches when it becomes another program (prlimit,
    sh and the Wine loader do). A file of that name that another user owns
    is another's run's, whose number matched: it is left alone."""
    for name in ("faketime_shm_%d" % pid, "sem.faketime_sem_%d" % pid):
        path = os.path.join("/dev/shm", name)
        try:
            if os.lstat(path).st_uid == os.geteuid():
                os.unlink(path)
        except FileNotFoundError:
            pass


def run_forgetting_faked_clock(command, timeout, **options):
    """subprocess.run of a command whose output is captured, the run killed
    after `timeout` seconds, and what libfaketime left of it removed."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)
    try:
        out, errors = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        raise
    finally:
        forget_faked_clock(process.pid)
    return subprocess.CompletedProcess(command, process.returncode, out, errors)


def offset_to(time_of_day):
    """Seconds from the real clock to `time_of_day` ("HH:MM:SS", UTC) on
    today's date, as the clock this process runs under reads it."""
    now = datetime.datetime.now(datetime.timezone.utc)
    target = datetime.datetime.combine(now.date(), datetime.time.fromisoformat(time_of_day),
                                       tzinfo=datetime.timezone.utc)
    return round((target - now).total_seconds() + outer_offset())


def faked_clock(offset, windows_build=None):
    """The variables that move the OS clock of the processes they reach by
    `offset` seconds, with libfaketime of each process's own kind ($LIB),
    the monotonic clock left as it is (forget_faked_clock removes what it
leaves in /dev/shm); a
    32-bit Wine reads the clock through calls libfaketime does not know,
    which the shim of a Windows build fakes (e2e/time64.cpp)."""
    shim = " " + os.path.join(windows_build, "time64", "$LIB", "time64.so") if windows_build else ""
    return {"LD_PRELOAD": FAKETIME_LIBRARY + shim, "FAKETIME": "%+d" % offset, "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


class Linux:
    name = "linux"
    # The OS's words for each reason the simulator passes on.
    reasons = {"EISDIR": "Is a directory", "ELOOP": "Too many levels of symbolic links",
               "EACCES": "Permission denied", "ENOTDIR": "Not a directory", "EFBIG": "File too large",
               "ENOSPC": "No space left on device", "EBADF": "Bad file descriptor"}
    line_end = "\n"
    parallel = 8
    output_to_files = False
    # Kinds of case this platform cannot run, with the reason.
    cannot_run = {}
    # The temporary file a run killed before its rename leaves beside a state "clock".
    killed_run_leaves = "clock.tmp"

    def __init__(self, build, wrapper=()):
        self.build = build
        self.wrapper = list(wrapper)

    def command(self, runtime, args, build=None, work=None, result=None):
        """How to run the program; `result` is the result the case expects of it."""
        return self.wrapper + [os.path.join(build or self.build, "bin", "clockmatch")] + args

    def environment(self, runtime, build=None):
        if runtime == "without-set":
            return {"LD_LIBRARY_PATH": os.path.join(build or self.build, "lib", "without-set")}
        return {}

    def with_faked_clock(self, command, env, variables):
        """The command and environment of a run under a faked clock."""
        return command, dict(env, **variables)

    def seen_exit(self, result):
        """What the parent sees of the program's result: its low 8 bits, and
        255 (the program's -1) where those would read as success."""
        return result & 0xFF if result == 0 or result & 0xFF else 255

    def exit_status(self, completed, work):
        return completed.returncode

    def planted_runtime(self):
        """A runtime that cannot set the clock, and the name it is planted under."""
        return os.path.join(self.build, "lib", "without-set", "libnnotes.so"), "libnnotes.so"

    def program_files(self):
        """What a copy of the program needs, relative to the build folder."""
        return ["bin/clockmatch", "lib/libnnotes.so", "lib/without-set/libnnotes.so"]

    def path(self, path):
        return path


def pe_bits(program):
    """32 or 64: what a Windows program is built for, from its PE header."""
    with open(program, "rb") as f:
        return 64 if pe_resources.image_kind(f.read(4096)) == 0x20B else 32


def windows_path(path):
    """A path of this machine as a Windows program under Wine names it."""
    return "Z:" + path.replace("/", "\\")


def wine_temporary(prefix):
    """The temporary folder of every Wine process of a prefix. Wine keeps its
    server's socket in a folder it makes under TMPDIR and finds it there
    again, so all of a prefix's processes need the same one; beside the
    prefix, it goes with the build, and /tmp keeps nothing of the tests."""
    return os.path.realpath(prefix) + "-temporary"


def wine_launcher(program=None):
    """How to start a Windows program: with the Wine loader for what the
    program is built for (wine64 for x64, wine for x86; Debian's wine
    command picks the 32-bit one whenever it is installed), or for Wine's
    own commands with the wine command, and with the address space laid out
    the same each time.

    This Wine has no preloader to reserve the fixed address of the shared
    user data page before the process's libraries are placed; with the
    layout randomised, now and then one lands there, and the process dies at
    start with "failed to map the shared user data: c0000018" and exit
    status 1. setarch -R turns the randomisation off for Wine's processes;
    where that is not allowed, say so."""
    loader = "wine"
    if program is not None:
        bits = pe_bits(program)
        built_for = "/usr/lib/wine/wine64" if bits == 64 else "/usr/lib/wine/wine"
        if not os.access(built_for, os.X_OK):
            raise RuntimeError("%s is a %d-bit program, and this Wine has no %s%s" % (
                program, bits, built_for, " (Debian's wine32:i386)" if bits == 32 else ""))
        loader = built_for
    if subprocess.run(["setarch", "-R", "true"], capture_output=True).returncode == 0:
        return ["setarch", "-R", loader]
    print("note: setarch -R is not allowed here, so now and then a Wine process may fail to start")
    return [loader]


class WinePrefix:
    """Wine's commands and Windows programs run in one prefix, as the checks
    beside the case table run them."""

    def __init__(self, path, clock=None):
        """`clock`: the variables of faked_clock that every process run in
        it gets, or none. libfaketime shares its clock among the processes
        of a run through a semaphore the first of them makes, which blocks
        a process of the other kind for good: so the variables go to the
        64-bit Wine loader itself, never to setarch or to Debian's wine
        script before it, and every Windows program a faked run starts is
        64-bit."""
        self.path = path
        self.launcher = wine_launcher()
        if clock:
            self.launcher[-1:] = ["env"] + ["%s=%s" % pair for pair in sorted(clock.items())] + \
                ["/usr/lib/wine/wine64"]

    def environment(self, env=None):
        """The environment of a process of the prefix, with `env` added."""
        return dict(os.environ, WINEPREFIX=self.path, TMPDIR=wine_temporary(self.path), WINEDEBUG="-all",
                    **(env or {}))

    def run(self, command, cwd, env=None):
        return run_forgetting_faked_clock(self.launcher + command, 300, cwd=cwd, env=self.environment(env))

    def typed(self, line, cwd, env=None):
        """A line as typed at a prompt in cwd, where cmd looks for programs
        first: (its status, the finished run). The batch file and the status
        it leaves are removed after it."""
        batch, status = os.path.join(cwd, "typed.cmd"), os.path.join(cwd, "typed-status.txt")
        with open(batch, "w", newline="\r\n") as f:
            f.write('@%s\n@echo %%errorlevel%%>"%s"\n' % (line, windows_path(status)))
        done = self.run(["cmd", "/c", windows_path(batch)], cwd, env)
        with open(status) as f:
            found = int(f.read().strip())
        os.remove(batch)
        os.remove(status)
        return found, done

    def drive_c(self, *parts):
        return os.path.join(self.path, "drive_c", *parts)


class Wine(Linux):
    """clockmatch.exe and the simulated nnotes.dll beside it, under Wine."""
    name = "wine"
    reasons = dict(Linux.reasons, EISDIR="Access denied.", ELOOP="The filename cannot be resolved.")
    # The console's text mode writes every "\n" as CR LF: the bytes are
    # compared as they are, so that a CR too many shows.
    line_end = "\r\n"
    parallel = 8
    output_to_files = True
    cannot_run = {
        # Wine runs only as the owner of its prefix, and as root it may write anywhere.
        "unprivileged": "the state's permissions cannot be taken from a Wine process",
        # A file-size limit would fall on Wine's own start-up as well.
        "limit": "a file-size limit would fall on Wine's own start-up too",
        "posix files": "the Windows runtime keeps no POSIX mode or link of the state file",
        "another user": "the Windows runtime has no POSIX owners or sticky bits",
        "leftover": "the Windows runtime writes its state in place, and a killed run leaves nothing beside it",
    }

    def __init__(self, build, wrapper=(), variant=""):
        super().__init__(build, wrapper)
        self.variant = variant
        self.bits = pe_bits(self.program("full", build))
        self.wine = wine_launcher(self.program("full", build))

    # The folder under bin/ of the program and the runtimes beside it: on x86
    # "stdcall" holds those whose functions pop their own arguments.
    variant = ""

    def program(self, runtime, build):
        folder = os.path.join(build or self.build, "bin", self.variant, "without-set" if runtime == "without-set" else "")
        return os.path.join(folder, "clockmatch.exe")

    def command(self, runtime, args, build=None, work=None, result=None):
        if result is None or 0 <= result <= 255:
            return self.wrapper + self.wine + [self.program(runtime, build)] + args
        # The wine process hands its parent only the low 8 bits of the
        # Windows exit status, as any POSIX process does: a batch file
        # writes all of it to a file beside the case.
        batch = os.path.join(work, "full-status.cmd")
        with open(batch, "w", newline="\r\n") as f:
            f.write('@"%s" %s\n@echo %%errorlevel%%>"%s"\n' % (self.path(self.program(runtime, build)), " ".join(args),
                                                          self.path(os.path.join(work, STATUS_FILE))))
        return self.wrapper + self.wine + ["cmd", "/c", self.path(batch)]

    def environment(self, runtime, build=None):
        # Wine's own errors only, so that a run that fails in Wine says why;
        # a UTF-8 locale, by which Wine reads the environment's paths into
        # UTF-16 whatever letters they hold.
        prefix = os.path.join(self.build, "wine")
        return {"WINEPREFIX": prefix, "TMPDIR": wine_temporary(prefix), "WINEDEBUG": "-all,err+all",
                "HOME": os.environ.get("HOME", "/root"), "LC_ALL": "C.UTF-8"}

    def with_faked_clock(self, command, env, variables):
        """Into the Wine loader's environment alone, not that of setarch
        before it: libfaketime shares a semaphore among the processes that
        load it, and one made by a 64-bit process (setarch) blocks a 32-bit
        one (the x86 loader) for good. From the loader on, the processes of
        a run are all of the program's kind. A 32-bit Wine reads the clock
        through calls libfaketime does not know, which e2e/time64.cpp fakes."""
        if not variables:
            return command, env
        if self.bits == 32:
            # Checked here, where 32-bit processes run; the runner has checked the 64-bit library.
            if not os.path.exists("/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1"):
                raise RuntimeError("libfaketime is not installed for 32-bit processes (Debian's libfaketime:i386)")
            shim = os.path.join(self.build, "time64", "$LIB", "time64.so")
            variables = dict(variables, LD_PRELOAD=variables["LD_PRELOAD"] + " " + shim)
        at = command.index(self.wine[-1])
        return command[:at] + ["env"] + ["%s=%s" % pair for pair in sorted(variables.items())] + command[at:], env

    def seen_exit(self, result):
        return result  # all 32 bits, read by the batch file where they do not fit in 8

    def exit_status(self, completed, work):
        status_file = os.path.join(work, STATUS_FILE)
        if not os.path.exists(status_file):
            return completed.returncode
        with open(status_file) as f:
            text = f.read().strip()
        os.remove(status_file)
        return int(text) if text.lstrip("-").isdigit() else completed.returncode

    def path(self, path):
        return windows_path(path)

    def planted_runtime(self):
        return os.path.join(self.build, "bin", self.variant, "without-set", "nnotes.dll"), "nnotes.dll"


PLATFORMS = {"linux": Linux, "wine": Wine}


def environment(platform, runtime, work, state_file, zone, build=None):
    """All a run sees of its environment: nothing of the caller's but PATH."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "TZ": zone,
           "NNOTES_SIM_STATE": platform.path(state_file)}
    env.update(platform.environment(runtime, build))
    return env

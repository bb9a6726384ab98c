"""Many /s at once on one skewed state: each succeeds, and the state stays whole."""
import os
import re
import subprocess
import tempfile
import time

import cases as table
from platforms import environment
from state import check_leftovers, check_state

TIME_TEXT = r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"


def started(platform, clock, work, state_file):
    """A run of /s on a state file, its output going to files of its own: (process, out, err)."""
    command, env = clock.run(platform, platform.command("full", ["/s"]),
                             environment(platform, "full", work, state_file, "UTC"))
    out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
    return subprocess.Popen(command, env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=out, stderr=err), out, err


def finished(clock, process, out, err):
    """(exit status, standard output, standard error) of a run once it has ended."""
    status = process.wait(timeout=300)
    clock.forget(process.pid)
    texts = []
    for stream in (out, err):
        stream.seek(0)
        texts.append(stream.read().decode("latin-1"))
        stream.close()
    return status, texts[0], texts[1]


def run_concurrent_sets(platform, clock, work, count):
    state_file = os.path.join(work, "state", "clock")
    os.makedirs(os.path.dirname(state_file))
    with open(state_file, "w") as f:
        f.write("3600\n")
    runs = [started(platform, clock, work, state_file) for _ in range(count)]
    began = time.monotonic()
    problems = []
    set_line = r"Notes time successfully set to " + TIME_TEXT + re.escape(platform.line_end)
    for run in runs:
        status, text, errors = finished(clock, *run)
        if status != 0 or errors or not re.search(re.escape(platform.line_end) + set_line + "$", text):
            problems.append("a run exited %d with %r and standard error %r" % (status, text, errors[:2000]))
    # They queue for the processor after the same edge of the second: the
    # last may save its offset a while after it read the OS time.
    problems += check_state(table.Near(0, within=1.01 + time.monotonic() - began), None, state_file)
    problems += check_leftovers(state_file)
    return problems[:5]


def run_load(platform, clock, work, count):
    """Many /s at once, each on a state of its own skewed an hour: every run that says the clock is set has left
    its state's offset within 50 ms, and every other run says why. Prints how many said what."""
    runs = []
    for i in range(count):
        state_file = os.path.join(work, "%03d" % i, "clock")
        os.makedirs(os.path.dirname(state_file))
        with open(state_file, "w") as f:
            f.write("3600\n")
        runs.append((started(platform, clock, work, state_file), state_file))
    problems, said = [], {}
    for run, state_file in runs:
        status, text, errors = finished(clock, *run)
        last = text.split(platform.line_end)[-2] if text.endswith(platform.line_end) else text
        if status != 0 or errors:
            problems.append("a run exited %d with %r and standard error %r" % (status, text, errors[:2000]))
        elif re.fullmatch(r"Notes time successfully set to " + TIME_TEXT, last):
            problems += check_state(table.Near(0), None, state_file)
            said["set"] = said.get("set", 0) + 1
        elif re.match(r"Error (setting Notes|getting OS) time\.", last):
            reason = re.sub(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d\d)?", "T", re.sub(r"\d+ ms", "N ms", last))
            said[reason] = said.get(reason, 0) + 1
        else:
            problems.append("a run printed %r, neither set nor why not" % text)
    print("%s: %d runs of /s at once: %s" % (platform.name, count,
                                            "; ".join("%d %s" % (n, what) for what, n in sorted(said.items()))))
    return problems[:5]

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


def run_concurrent_sets(platform, clock, work, count):
    state_file = os.path.join(work, "state", "clock")
    os.makedirs(os.path.dirname(state_file))
    with open(state_file, "w") as f:
        f.write("3600\n")
    command, env = clock.run(platform, platform.command("full", ["/s"]),
                             environment(platform, "full", work, state_file, "UTC"))
    outputs = [(tempfile.TemporaryFile(), tempfile.TemporaryFile()) for _ in range(count)]
    processes = [subprocess.Popen(command, env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
                 for out, err in outputs]
    started = time.monotonic()
    problems = []
    set_line = r"Notes time successfully set to " + TIME_TEXT + re.escape(platform.line_end)
    for process, (out, err) in zip(processes, outputs):
        status = process.wait(timeout=300)
        clock.forget(process.pid)
        out.seek(0)
        err.seek(0)
        text = out.read().decode("latin-1")
        errors = err.read().decode("latin-1")
        out.close()
        err.close()
        if status != 0 or errors or not re.search(re.escape(platform.line_end) + set_line + "$", text):
            problems.append("a run exited %d with %r and standard error %r" % (status, text, errors[:2000]))
    # They queue for the processor after the same edge of the second: the
    # last may save its offset a while after it read the OS time.
    problems += check_state(table.Near(0, within=1.01 + time.monotonic() - started), None, state_file)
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
        command, env = clock.run(platform, platform.command("full", ["/s"]),
                                 environment(platform, "full", work, state_file, "UTC"))
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        runs.append((subprocess.Popen(command, env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=out, stderr=err),
                     out, err, state_file))
    problems, said = [], {}
    for process, out, err, state_file in runs:
        status = process.wait(timeout=300)
        clock.forget(process.pid)
        out.seek(0)
        err.seek(0)
        text, errors = out.read().decode("latin-1"), err.read().decode("latin-1")
        out.close()
        err.close()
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

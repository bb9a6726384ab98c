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

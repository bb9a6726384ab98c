"""The simulated runtime's state file: laying it out for a case, and reading
what a run left of it, whatever its permissions."""
import os
import pwd
import re

import cases as table


def inside(path, work):
    return os.path.commonpath([path, work]) == work


def lay_out_state(case, state_file, platform, work, user=None):
    """The case's state in its folder: the folder and what it holds given to
    `user` (uid, gid), when one is given, before the case's own arrange step."""
    if inside(state_file, work):
        os.makedirs(os.path.dirname(state_file), exist_ok=True)
        # Open to a user without root's rights, whatever the umask; a case
        # takes away what it means to take away in its arrange step.
        os.chmod(os.path.dirname(state_file), 0o755)
    os.makedirs(work, exist_ok=True)
    if case.state is table.FOLDER:
        os.makedirs(state_file)
    elif case.state is not None:
        with open(state_file, "wb") as f:
            f.write(case.state.encode("latin-1") if isinstance(case.state, str) else case.state)
        os.chmod(state_file, case.mode if case.mode is not None else 0o644)
        if case.owner is not None:
            user = pwd.getpwnam(case.owner)
            os.chown(state_file, user.pw_uid, user.pw_gid)
    if case.through_link:
        # The state lives elsewhere, and its place holds a link to it.
        target = os.path.join(os.path.dirname(os.path.dirname(state_file)), "elsewhere", "clock")
        os.makedirs(os.path.dirname(target))
        os.rename(state_file, target)
        os.symlink(os.path.relpath(target, os.path.dirname(state_file)), state_file)
    if case.folder_mode is not None:
        os.chmod(os.path.dirname(state_file), case.folder_mode)
    for name in case.beside:
        with open(os.path.join(os.path.dirname(state_file), name.format(killed=platform.killed_run_leaves)), "w") as f:
            f.write("36")
    if user is not None:
        for folder, folders, files in os.walk(work):
            for path in [folder] + [os.path.join(folder, name) for name in folders + files]:
                os.lchown(path, *user)
    if case.arrange is not None:
        case.arrange(state_file)


def snapshot(path):
    """What stands at the state file's place: a link with what its target
    holds, a folder, the bytes of a file, or None."""
    if os.path.islink(path):
        target = os.path.join(os.path.dirname(path), os.readlink(path))
        return ("link", os.readlink(path), snapshot(target) if os.path.lexists(target) and target != path else None)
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
    if isinstance(before, tuple) and before[0] == "link":
        # A state behind a link is saved where the link leads, and the link stays.
        if not (isinstance(after, tuple) and after[:2] == before[:2]):
            return ["the link %r was replaced by %r" % (before[:2], after)]
        after = after[2]
    if expected is None:
        return [] if after is None else ["state file %r should not exist" % (after,)]
    if isinstance(expected, table.Near):
        text = after.decode("latin-1") if isinstance(after, bytes) else ""
        # On Windows the state is written in place as one record, padded with blanks.
        if not re.fullmatch(r"-?\d+(\.\d{1,2})?\n *", text):
            return ["state %r is not a saved offset" % (after,)]
        if abs(float(text) - expected.seconds) > expected.within:
            return ["state offset %s is not near %s" % (text.strip(), expected.seconds)]
        return []
    return [] if after == expected.encode() else ["state is %r, expected %r" % (after, expected)]


# The mode every state the runtime saves has, whatever the old one's.
SAVED_MODE = 0o644


def check_mode(case, state_file):
    """A state keeps its mode until a set saves it with the runtime's own."""
    if case.mode is None:
        return []
    expected = SAVED_MODE if isinstance(case.state_after, table.Near) else case.mode
    mode = os.stat(state_file).st_mode & 0o7777
    return [] if mode == expected else ["state file mode %o, expected %o" % (mode, expected)]


def check_owner(expected, state_file):
    if expected is None:
        return []
    user, found = pwd.getpwnam(expected), os.stat(state_file)
    if (found.st_uid, found.st_gid) == (user.pw_uid, user.pw_gid):
        return []
    return ["state file owned by %d:%d, expected %s's %d:%d" % (found.st_uid, found.st_gid, expected, user.pw_uid,
                                                                user.pw_gid)]


def check_leftovers(state_file, beside=(), work=None):
    """Nothing is left beside the state but its lock and the files a case put
    there that the runtime did not make ("{killed}": a killed run's)."""
    folder, name = os.path.split(state_file)
    if work is not None and not inside(state_file, work):
        return []
    found = set(os.listdir(folder)) if os.path.isdir(folder) else set()
    kept = {other for other in beside if other != "{killed}"}
    problems = ["%s, put beside the state, was removed" % other for other in sorted(kept - found)]
    leftovers = sorted(found - {name, name + ".lock"} - kept)
    return problems + (["files left beside the state file: %s" % leftovers] if leftovers else [])


def check_after(expected, work):
    """What each path of the case's folder holds after the run (None: nothing)."""
    problems = []
    for name, wanted in sorted(expected.items()):
        path = os.path.join(work, name)
        found = open(path).read() if os.path.isfile(path) else None if not os.path.lexists(path) else "not a file"
        if found != wanted:
            problems.append("%s holds %r, expected %r" % (name, found, wanted))
    return problems


def give_back(work):
    """Gives back the owner's rights a case took away, so that its results
    can be read and removed; every other bit of the modes stays."""
    for folder, folders, files in os.walk(work):
        os.chmod(folder, os.stat(folder).st_mode & 0o7777 | 0o700)
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                os.chmod(path, os.stat(path).st_mode & 0o7777 | 0o600)

"""The simulated runtime's own cases: where its state may be, what a killed
or failing save leaves, its log and its settings. They run once for each
build of the runtime (run_cases.py --table simulator), not in every run of
the program's table; the rows are read as cases.py says."""
import os
import pwd

from cases import (Case, FOLDER, MIDDAY, Near, SET, SHOWN, SKEWED_HOUR, TEXT_LENGTH, startup)

CASES = [
    Case("set makes the state folder", ["/s"], SHOWN + SET, state_path="a/b/c/clock", state_after=Near(0)),
    Case("state malformed", ["/d"],
         startup("The clock state file does not hold a number of seconds such as -42.5: {state}"),
         exit=TEXT_LENGTH, state="an hour"),
    Case("state with three decimals", ["/s"], startup("The clock state file has more than two decimals: {state}"),
         exit=TEXT_LENGTH, state="1.125\n"),
    Case("state is a folder", ["/d"], startup("Cannot read the clock state file: {reason:EISDIR}: {state}"),
         exit=TEXT_LENGTH, state=FOLDER),
    Case("fault setting malformed", ["/d"],
         startup('NNOTES_SIM_FAIL is malformed: "SetTheClock=1" names no operation of the runtime'),
         exit=TEXT_LENGTH, env={"NNOTES_SIM_FAIL": "SetTheClock=1"}),
    Case("date order setting malformed", ["/d"],
         startup('NNOTES_SIM_DATE_ORDER is malformed: "dmy" is not YMD or DMY'),
         exit=TEXT_LENGTH, env={"NNOTES_SIM_DATE_ORDER": "dmy"}),
    Case("zone setting malformed", ["/d"],
         startup('NNOTES_SIM_ZONE is malformed: "+5" is not +HH:MM or -HH:MM within 14 hours of UTC'),
         exit=TEXT_LENGTH, env={"NNOTES_SIM_ZONE": "+5"}),
]

# The state on storage that fails. A state that cannot be read keeps the
# runtime from starting and is left as it was; a state that cannot be saved
# fails the set with the OS's reason and keeps the old state.
def no_access(path):
    os.chmod(path, 0)


def read_only_folder(path):
    os.chmod(os.path.dirname(path), 0o555)


def loop(path):
    os.symlink(os.path.basename(path), path)


# A path of about 230 characters: the reason is said before it, within the
# 255 bytes the program gives a start-up text, its terminator among them.
LONG_PATH = "/".join(["a-folder-of-forty-characters-or-so-long"] * 5) + "/clock"

CASES += [
    # A save killed as it made the file may leave it with no bytes on Windows.
    Case("state of no bytes", ["/d"], SHOWN, state=""),
    Case("state of blanks", ["/d"], startup("The clock state file holds only blanks: {state}"), exit=TEXT_LENGTH,
         state=" \r\n"),
    Case("state binary", ["/s"], startup("The clock state file does not hold a number of seconds such as -42.5: "
                                         "{state}"), exit=TEXT_LENGTH, state=b"\x00\x01\xfe\xff36\n"),
    Case("state overlong", ["/s"], startup("The clock state file is too long to hold a number of seconds: {state}"),
         exit=TEXT_LENGTH, state="1" * 65),
    Case("state too large", ["/d"], startup("The clock state file holds an offset too large to be a clock's skew: "
                                            "{state}"), exit=TEXT_LENGTH, state="12345678901"),
    Case("state two lines", ["/d"], startup("The clock state file does not hold a number of seconds such as -42.5: "
                                            "{state}"), exit=TEXT_LENGTH, state="1\n2\n"),
    Case("state unreadable", ["/s"], startup("Cannot read the clock state file: {reason:EACCES}: {state}"),
         exit=TEXT_LENGTH, state="3600", arrange=no_access, unprivileged=True),
    Case("state unreadable at a long path", ["/s"], startup("Cannot read the clock state file: {reason:EACCES}: "
         "{state}"), exit=TEXT_LENGTH, state="3600", state_path=LONG_PATH, arrange=no_access, unprivileged=True,
         cut_at=254),
    Case("state is a link loop", ["/s"], startup("Cannot read the clock state file: {reason:ELOOP}: {state}"),
         exit=TEXT_LENGTH, arrange=loop),
    Case("state folder read-only", ["/s"], SKEWED_HOUR + "Error setting Notes time. (Error: Cannot save the clock "
         "state file: {reason:EACCES}: {state}.lock)\n", state="3600\n", arrange=read_only_folder, unprivileged=True,
         os_clock=MIDDAY),
    Case("state write stops half-way", ["/s"], SKEWED_HOUR + "Error setting Notes time. (Error: Cannot save the "
         "clock state file: {reason:EFBIG}: {state})\n", state="3600\n", file_size_limit=1,  # room for part of the new state only
         os_clock=MIDDAY),
    Case("state hand-written with blanks", ["/s"], SKEWED_HOUR + SET, state=" +3600.00 \r\n",
         state_after=Near(0), os_clock=MIDDAY),
    # A saved state gets the runtime's own mode, 0644, never the one it had;
    # one behind a link is saved where the link leads.
    Case("state saved with the runtime's own mode", ["/s"], SKEWED_HOUR + SET, state="3600", mode=0o6777,
         state_after=Near(0), os_clock=MIDDAY),
    Case("state behind a link", ["/s"], SKEWED_HOUR + SET, state="3600", through_link=True, state_after=Near(0),
         os_clock=MIDDAY),
    Case("state in a folder of other letters", ["/s"], SKEWED_HOUR + SET, state="3600",
         state_path="Zürich Ωμέγα 東京/clock", state_after=Near(0), os_clock=MIDDAY),
    # What a run killed between writing its new state and the rename left
    # is replaced by the next run that saves.
    Case("state left half-saved by a killed run", ["/s"], SKEWED_HOUR + SET, state="3600", beside=("{killed}",),
         state_after=Near(0), os_clock=MIDDAY),
    # A save touches nothing beside the state but its own files, and
    # writes through no link there, whatever it is named.
    Case("state beside files the runtime did not make", ["/s"], SKEWED_HOUR + SET, state="3600",
         beside=("clock.tmp.keep-me.txt", "clock.tmp.notes", "clock.tmp.0123456789abcdef0", "clock.tmp.12.x.0"),
         state_after=Near(0), os_clock=MIDDAY),
    Case("state beside links the runtime did not make", ["/s"], SKEWED_HOUR + SET, state="3600",
         beside=("clock.tmp.4000000.01dc7a1f2e3b4c5d.0", "clock.new", "clock.lock.1"),
         arrange=lambda path: links_beside(path, ("clock.tmp.4000000.01dc7a1f2e3b4c5d.0", "clock.new",
                                                  "clock.lock.1")),
         after={"victim": "not the runtime's\n"}, state_after=Near(0), os_clock=MIDDAY),
    # A log that is no regular file is not taken, and the run does not wait on it.
    Case("state with a log that is a fifo", ["/d"], SHOWN, env={"NNOTES_SIM_LOG": "runtime-fifo.log"},
         arrange=lambda path: os.mkfifo(os.path.join(os.path.dirname(os.path.dirname(path)), "runtime-fifo.log"))),
]


def links_beside(path, names):
    """Links beside the state, under the names given, to a file of the
    caller's elsewhere that no save is to touch."""
    work = os.path.dirname(os.path.dirname(path))
    with open(os.path.join(work, "victim"), "w") as f:
        f.write("not the runtime's\n")
    for name in names:
        os.remove(os.path.join(os.path.dirname(path), name))
        os.symlink("../victim", os.path.join(os.path.dirname(path), name))


# Where the state may be: its folder the caller's, and every folder on the
# way the caller's or root's, with nobody else able to write it; a folder of
# root's with the sticky bit (as /tmp) only directly above a folder of the
# caller's own; a link only in a folder nobody else may write. Anything else
# is refused before anything is read, made or written.
REFUSED = startup("Cannot use the clock state file, as %s (keep it in a folder of your own; the file: {state})")
ATTACKER = "nobody"


def give_to_another(path):
    user = pwd.getpwnam(ATTACKER)
    os.chown(os.path.dirname(path), user.pw_uid, user.pw_gid)


def folder_a_link(path):
    folder = os.path.dirname(path)
    os.rename(folder, folder + "-mine")
    os.symlink(os.path.basename(folder) + "-mine", folder)


def link_in_a_shared_folder(path):
    """work/shared (1777, as /tmp) holds the link state -> ../mine, a folder of
    the caller's: whoever owns the link, another could have put it there."""
    folder, shared = os.path.dirname(path), os.path.dirname(os.path.dirname(path))
    mine = os.path.join(os.path.dirname(shared), "mine")
    os.rename(folder, mine)
    os.symlink("../mine", folder)
    os.chmod(shared, 0o1777)


def theirs_in_a_shared_folder(path):
    """work/shared (1777, as /tmp) holds another user's folder, in which
    the state's own folder lies."""
    theirs = os.path.dirname(os.path.dirname(path))
    user = pwd.getpwnam(ATTACKER)
    os.chown(theirs, user.pw_uid, user.pw_gid)
    os.chmod(os.path.dirname(theirs), 0o1777)


def log_in_a_folder_others_may_write(path):
    os.mkdir(os.path.join(os.path.dirname(os.path.dirname(path)), "public"), 0o777)
    os.chmod(os.path.join(os.path.dirname(os.path.dirname(path)), "public"), 0o777)


def refused_folder_mode(mode, words):
    return Case("state folder %o refused" % mode, ["/s"], REFUSED % (words + ": {folder}"), exit=TEXT_LENGTH,
                state="3600", folder_mode=mode)


CASES += [
    refused_folder_mode(0o777, "its folder is writable by others"),
    refused_folder_mode(0o722, "its folder is writable by others"),
    refused_folder_mode(0o770, "its folder is writable by its group"),
    # A folder all may write, sticky or not, never holds the state itself.
    refused_folder_mode(0o1777, "its folder is writable by others"),
    Case("state directly in /tmp", ["/d"], REFUSED % "its folder is writable by others: /tmp", exit=TEXT_LENGTH,
         state_path="/tmp/clockmatch-refused-state", posix_only=True),
    Case("state below a folder all may write", ["/s"], REFUSED % "a folder above it is writable by others: {above}",
         exit=TEXT_LENGTH, state="3600", folder_mode=0o700,
         arrange=lambda path: os.chmod(os.path.dirname(os.path.dirname(path)), 0o777)),
    Case("state folder of another user", ["/s"], REFUSED % "its folder belongs to another user: {folder}",
         exit=TEXT_LENGTH, state="3600", arrange=give_to_another, another_user=True),
    # Root's folder holds root's state, not another user's.
    Case("state folder of root's, for another user", ["/s"], REFUSED % "its folder belongs to another user: "
         "{folder}", exit=TEXT_LENGTH, state="3600", unprivileged=True, another_user=True,
         arrange=lambda path: os.chown(os.path.dirname(path), 0, 0)),
    # Only root's folder with the sticky bit may, as /tmp does: not the caller's own.
    Case("state below a sticky folder of the caller's", ["/s"], REFUSED % "a folder above it is writable by others: "
         "{above}", exit=TEXT_LENGTH, state="3600", state_path="shared/state/clock", unprivileged=True,
         arrange=lambda path: os.chmod(os.path.dirname(os.path.dirname(path)), 0o1777)),
    # A folder all may write, as /tmp, may hold a folder of the caller's
    # own on the way, and nobody else's.
    Case("state below another user's folder in a folder all may write", ["/s"],
         REFUSED % "a folder above it is writable by others: {beyond}", exit=TEXT_LENGTH, state="3600",
         state_path="shared/theirs/state/clock", arrange=theirs_in_a_shared_folder, another_user=True),
    Case("state link in a folder all may write", ["/s"], REFUSED % "a folder others may write holds a symbolic link "
         "on its way: {above}", exit=TEXT_LENGTH, state="3600", state_path="shared/state/clock",
         folder_mode=0o755, arrange=link_in_a_shared_folder),
    # Allowed: the caller's own folders, a link to one of them, the default.
    Case("state folder a link to a folder of yours", ["/s"], SKEWED_HOUR + SET, state="3600", folder_mode=0o700,
         arrange=folder_a_link, state_after=Near(0), os_clock=MIDDAY),
    Case("state in the default place", ["/s"], SHOWN + SET, env={"NNOTES_SIM_STATE": ""},
         state_path=".local/state/nnotes-sim/clock", folder_mode=0o700, state_after=Near(0)),
    Case("state with no place for it", ["/d"], startup("There is no place for the clock state file: set "
         "NNOTES_SIM_STATE, XDG_STATE_HOME or HOME"), exit=TEXT_LENGTH, env={"NNOTES_SIM_STATE": "", "HOME": ""},
         posix_only=True),
    # The log is reached by the same rule: where it may not be, none is kept.
    Case("state with a log in a folder others may write", ["/d"], SHOWN,
         env={"NNOTES_SIM_LOG": "public/runtime.log"}, arrange=log_in_a_folder_others_may_write, folder_mode=0o755,
         after={"public/runtime.log": None}),
]

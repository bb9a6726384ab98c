"""The simulated runtime's own cases: its state file (where it may be, who may
change it, what a killed run leaves), its log and its settings. They run once
for each build of the runtime (run_cases.py --table simulator), not in every
run of the program's table; the rows are read as cases.py says."""
import fcntl
import grp
import os
import pwd

from cases import (Case, FOLDER, MIDDAY, Near, SET, SHOWN, SKEWED_HOUR, TEXT_LENGTH, lost, startup)  # noqa: F401

CASES = [
    Case("set makes the state folder", ["/s"], SHOWN + SET, state_path="a/b/c/clock", state_after=Near(0)),
    Case("state malformed", ["/d"],
         startup("The clock state file {state} does not hold a number of seconds such as -42.5"),
         exit=TEXT_LENGTH, state="an hour"),
    Case("state with three decimals", ["/s"], startup("The clock state file {state} has more than two decimals"),
         exit=TEXT_LENGTH, state="1.125\n"),
    Case("state is a folder", ["/d"], startup("Cannot read the clock state file {state}: {reason:EISDIR}"),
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
# fails the set with the OS's reason, keeps the old state and leaves no
# temporary file behind.
def no_access(path):
    os.chmod(path, 0)


def read_only_folder(path):
    os.chmod(os.path.dirname(path), 0o555)


def loop(path):
    os.symlink(os.path.basename(path), path)


CASES += [
    Case("state empty", ["/d"], startup("The clock state file {state} is empty"), exit=TEXT_LENGTH, state=""),
    Case("state binary", ["/s"], startup("The clock state file {state} does not hold a number of seconds such as "
                                         "-42.5"), exit=TEXT_LENGTH, state=b"\x00\x01\xfe\xff36\n"),
    Case("state overlong", ["/s"], startup("The clock state file {state} is too long to hold a number of seconds"),
         exit=TEXT_LENGTH, state="1" * 65),
    Case("state too large", ["/d"], startup("The clock state file {state} holds an offset too large to be a "
                                            "clock's skew"), exit=TEXT_LENGTH, state="12345678901"),
    Case("state two lines", ["/d"], startup("The clock state file {state} does not hold a number of seconds such "
                                            "as -42.5"), exit=TEXT_LENGTH, state="1\n2\n"),
    Case("state unreadable", ["/s"], startup("Cannot read the clock state file {state}: {reason:EACCES}"),
         exit=TEXT_LENGTH, state="3600", arrange=no_access, unprivileged=True),
    Case("state is a link loop", ["/s"], startup("Cannot read the clock state file {state}: {reason:ELOOP}"),
         exit=TEXT_LENGTH, arrange=loop),
    Case("state folder read-only", ["/s"], SKEWED_HOUR + "Error setting Notes time. (Error: Cannot save the clock "
         "state file {state}: cannot open the lock {state}.lock: {reason:EACCES})\n", state="3600\n",
         arrange=read_only_folder, unprivileged=True,
         os_clock=MIDDAY),
    Case("state write stops half-way", ["/s"], SKEWED_HOUR + "Error setting Notes time. (Error: Cannot save the "
         "clock state file {state}: {reason:EFBIG})\n", state="3600\n", file_size_limit=1,  # room for part of the new state only
         os_clock=MIDDAY),
    Case("state hand-written with blanks", ["/s"], SKEWED_HOUR + SET, state=" +3600.00 \r\n",
         state_after=Near(0), os_clock=MIDDAY),
    # A saved state gets the runtime's own mode, 0644, never one it finds (a
    # name another may have put a file of their mode under); one behind a
    # link is saved where the link leads.
    Case("state saved with the runtime's own mode", ["/s"], SKEWED_HOUR + SET, state="3600", mode=0o6777,
         state_after=Near(0), os_clock=MIDDAY),
    Case("state behind a link", ["/s"], SKEWED_HOUR + SET, state="3600", through_link=True, state_after=Near(0),
         os_clock=MIDDAY),
]

# Another user who may write where root's state lies cannot steer root's
# reads or writes: every folder a name is looked up in must be one that only
# the caller and root may change, or sticky, and then what lies there must be
# theirs; a link is followed only when it is the caller's or root's.
ATTACKER = "nobody"
NOT_FOLLOWED = ("Cannot read the clock state file {state}: the symbolic link %s belongs to nobody, another user, and "
                "only links of your own or root's are followed")
THEIRS_IN_STICKY = ("Cannot read the clock state file {state}: {state} belongs to nobody, another user, in the sticky "
                    "folder {folder}")


def planted_link(path, target):
    user = pwd.getpwnam(ATTACKER)
    os.symlink(target, path)
    os.lchown(path, user.pw_uid, user.pw_gid)


def link_into_a_root_only_folder(path):
    """In a folder all may write, as /tmp: the state's place holds another
    user's link to a file root alone may make."""
    os.chmod(os.path.dirname(path), 0o1777)
    private = os.path.join(os.path.dirname(os.path.dirname(path)), "root-only")
    os.mkdir(private, 0o700)
    planted_link(path, os.path.join(private, "nologin"))


def link_to_their_own_file(path):
    """The state's folder is another user's, and their link in it leads to
    their own state in another folder of theirs."""
    user = pwd.getpwnam(ATTACKER)
    folder = os.path.dirname(path)
    theirs = os.path.join(os.path.dirname(folder), "theirs")
    os.mkdir(theirs)
    os.rename(path, os.path.join(theirs, "clock"))
    for owned in (folder, theirs, os.path.join(theirs, "clock")):
        os.chown(owned, user.pw_uid, user.pw_gid)
    planted_link(path, "../theirs/clock")


def folder_is_a_link_of_theirs(path):
    folder = os.path.dirname(path)
    os.rename(folder, folder + "-root")
    planted_link(folder, os.path.basename(folder) + "-root")


def below_a_folder_all_may_write(path):
    """The caller's own 0700 folder, in a folder anyone may write, where
    another could put a folder of their own in its place."""
    os.chmod(os.path.dirname(os.path.dirname(path)), 0o777)


def their_file_in_a_sticky_folder(path):
    """In a folder all may write, as /tmp, another user made the state file
    before root's first run."""
    user = pwd.getpwnam(ATTACKER)
    os.chmod(path, 0o666)
    os.chown(path, user.pw_uid, user.pw_gid)
    os.chmod(os.path.dirname(path), 0o1777)


def folder_of_a_shared_group(path):
    folder = os.path.dirname(path)
    os.chown(folder, -1, grp.getgrnam("nogroup").gr_gid)
    os.chmod(folder, 0o770)


def folder_of_its_owners_group(path):
    """The user-private-group convention: a group of the owner's own name."""
    folder = os.path.dirname(path)
    os.chown(folder, -1, grp.getgrnam(pwd.getpwuid(os.geteuid()).pw_name).gr_gid)
    os.chmod(folder, 0o775)


def hard_link_to_a_root_only_file(path):
    """A hard link carries its target's owner: another user's link (as
    fs.protected_hardlinks=0 allows) to a file only root may read."""
    private = os.path.join(os.path.dirname(os.path.dirname(path)), "root-only")
    os.mkdir(private, 0o700)
    with open(os.path.join(private, "secret"), "w") as f:
        f.write("86400\n")
    os.link(os.path.join(private, "secret"), path)


def log_hard_link_to_a_root_only_file(path):
    private = os.path.join(os.path.dirname(os.path.dirname(path)), "root-only")
    os.mkdir(private, 0o700)
    with open(os.path.join(private, "victim"), "w") as f:
        f.write("root's own\n")
    os.link(os.path.join(private, "victim"), os.path.join(os.path.dirname(os.path.dirname(path)), "runtime.log"))


# Descriptors on state folders held for the table's run: the lock another user
# could take before, since anyone who may read a folder may flock it.
HELD = []


def folder_locked_by_another(path):
    folder = os.open(os.path.dirname(path), os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(folder, fcntl.LOCK_EX)
    HELD.append(folder)


def lock_name_taken_by_another(path):
    """In a sticky folder another user made the lock's name first."""
    user = pwd.getpwnam(ATTACKER)
    os.chmod(os.path.dirname(path), 0o1777)
    with open(path + ".lock", "w"):
        pass
    os.chmod(path + ".lock", 0o644)
    os.chown(path + ".lock", user.pw_uid, user.pw_gid)


def log_is_a_fifo(path):
    os.mkfifo(os.path.join(os.path.dirname(os.path.dirname(path)), "runtime-fifo.log"))


def others_may_write(mode):
    return Case("state folder %o refused" % mode, ["/s"], startup("Cannot read the clock state file {state}: the "
                "folder {folder}, of {user}, may be written by other users and has no sticky bit"),
                exit=TEXT_LENGTH, state="3600", folder_mode=mode)


CASES += [
    Case("state link of another user into a root-only folder", ["/s"],
         startup(THEIRS_IN_STICKY), exit=TEXT_LENGTH,
         arrange=link_into_a_root_only_folder, another_user=True),
    Case("state link of another user to their own file", ["/s"], startup("Cannot read the clock state file {state}: "
         "the folder {folder} belongs to nobody, another user, who may change what it holds"),
         exit=TEXT_LENGTH, state="3600", arrange=link_to_their_own_file, another_user=True),
    Case("state folder a link of another user", ["/s"], startup(NOT_FOLLOWED % "{folder}"), exit=TEXT_LENGTH,
         state="3600", arrange=folder_is_a_link_of_theirs, another_user=True),
    Case("state below a folder all may write", ["/s"], startup("Cannot read the clock state file {state}: the folder "
         "{above}, of {user}, may be written by other users and has no sticky bit"), exit=TEXT_LENGTH,
         state="3600", folder_mode=0o700, arrange=below_a_folder_all_may_write),
    Case("state file of another user in a sticky folder", ["/s"], startup(THEIRS_IN_STICKY), exit=TEXT_LENGTH,
         state="-600", arrange=their_file_in_a_sticky_folder, another_user=True),
    others_may_write(0o777),
    others_may_write(0o722),
    Case("state folder a group may write", ["/s"], startup("Cannot read the clock state file {state}: the folder "
         "{folder}, of {user}, may be written by the group nogroup and has no sticky bit"), exit=TEXT_LENGTH,
         state="3600", arrange=folder_of_a_shared_group, another_user=True),
    Case("state folder of its owner's own group", ["/s"], SKEWED_HOUR + SET, state="3600",
         arrange=folder_of_its_owners_group, state_after=Near(0), os_clock=MIDDAY, another_user=True),
    Case("state folder all may write with the sticky bit", ["/s"], SKEWED_HOUR + SET, state="3600",
         folder_mode=0o1777, state_after=Near(0), os_clock=MIDDAY),
    # What a run killed between writing its new state and putting it in
    # place left is removed by the next run that writes.
    Case("state in a folder of other letters", ["/s"], SKEWED_HOUR + SET, state="3600",
         state_path="Zürich Ωμέγα 東京/clock", state_after=Near(0), os_clock=MIDDAY),
    Case("state left half-saved by a killed run", ["/s"], SKEWED_HOUR + SET, state="3600", beside=("{killed}",),
         state_after=Near(0), os_clock=MIDDAY),
    # Only a file of the runtime's own pattern, of a writer gone, is removed.
    Case("state beside files the runtime did not make", ["/s"], SKEWED_HOUR + SET, state="3600",
         beside=("clock.tmp.keep-me.txt", "clock.tmp.notes", "clock.tmp.0123456789abcdef0", "clock.tmp.12.x.0"),
         state_after=Near(0), os_clock=MIDDAY),
    # A file with another name (a hard link) may be another user's way to a
    # file of root's: neither the state nor the log is taken so.
    Case("state a hard link to a root-only file", ["/d"], startup("Cannot read the clock state file {state}: it has "
         "other names (hard links), which may be another user's"), exit=TEXT_LENGTH,
         arrange=hard_link_to_a_root_only_file, folder_mode=0o755),
    Case("state with a log that is a hard link to a root-only file", ["/d"], SHOWN,
         env={"NNOTES_SIM_LOG": "runtime.log"}, arrange=log_hard_link_to_a_root_only_file, folder_mode=0o755,
         runtime_log="root's own\n"),
    # Saves take turns by a lock of the caller's own, which nobody else can hold.
    Case("state folder locked by another", ["/s"], SKEWED_HOUR + SET, state="3600",
         arrange=folder_locked_by_another, state_after=Near(0), os_clock=MIDDAY),
    Case("state lock's name taken by another user", ["/s"], SKEWED_HOUR + "Error setting Notes time. (Error: Cannot "
         "save the clock state file {state}: the lock {state}.lock is not a file of the caller's alone)\n",
         state="3600", arrange=lock_name_taken_by_another, another_user=True, os_clock=MIDDAY),
    # A log that is no regular file is not taken, and the run does not wait on it.
    Case("state with a log that is a fifo", ["/d"], SHOWN, env={"NNOTES_SIM_LOG": "runtime-fifo.log"},
         arrange=log_is_a_fifo),
]

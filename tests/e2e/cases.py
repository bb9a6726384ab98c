"""The end-to-end cases: each is one run of clockmatch against the simulated runtime.

stdout is the exact output, with "\n" for the platform's line end and these stand-ins:
  {T}, {T+N}, {T-N}  a time text "YYYY-MM-DD HH:MM:SS" that is the OS's local time, or N seconds from it
  {O:X}, {O~X}       an offset's figures, "+2.3412 s (+-0.0006 s)", whose interval holds X seconds, or comes
                     within 50 ms of it
  {state}            the path of the state file, as the program's platform writes it
  {folder}           the path of the folder it is in
  {above}            the path of the folder above that
  {beyond}           and of the one above that
  {reason:ENAME}     the platform's words for that error

exit is the program's own result, all 32 bits of it, as a Windows parent sees
it; each platform says what its parent sees of it. Where the program's result
itself differs by platform, exit names it for each: {"linux": ..., "wine": ...}.

A case whose outcome hangs on the time of day or the date sets os_clock, and
runs with the OS clock (and the Notes clock, which follows it) moved there.
"""
import grp
import os
import pwd
from dataclasses import dataclass, field
from typing import Callable, Optional, Union

import project

FOLDER = object()       # state: the state file's place is taken by a folder
UNCHANGED = object()    # state_after: as it was before the run
TEXT_LENGTH = object()  # exit: the length of the start-up text shown, as the runtime counts it


@dataclass(frozen=True)
class Near:
    """state_after: a saved offset within `within` seconds of this many seconds.

    A set reads the OS time on the edge of its second, so what it saves is off
    by the few milliseconds from that edge to the saving, in hundredths."""
    seconds: float
    within: float = 0.05


@dataclass(frozen=True)
class Case:
    name: str
    args: list
    stdout: str
    exit: object = 0
    state: Union[None, str, bytes, object] = None   # None: no state file
    state_after: object = UNCHANGED                  # or None (no file), Near(s), or exact text
    env: dict = field(default_factory=dict)
    runtime: str = "full"                            # or "without-set"
    state_path: str = "state/clock"
    arrange: Optional[Callable[[str], None]] = None  # given the state file's path
    file_size_limit: Optional[int] = None            # the largest file the program may write, in bytes
    unprivileged: bool = False                       # run without root's rights over the state
    then: Optional[tuple] = None                     # (args, stdout) of a second run on what the first left
    planted: bool = False                            # a runtime without the set entry point lies in the current folder
    os_clock: Optional[str] = None                   # "HH:MM:SS" today, or "YYYY-MM-DD HH:MM:SS", in the case's zone
    stderr: str = ""                                 # the exact standard error
    stdout_to: Optional[str] = None                  # "full": a device that refuses writes; "closed": none at all;
                                                     # "over the limit": appended to a file past file_size_limit
    mode: Optional[int] = None                       # the state file's mode, before the run and after it
    through_link: bool = False                       # the state's place holds a link to the state
    runtime_log: Optional[str] = None                # the runtime keeps a log: what it must hold after the run
    another_user: bool = False                       # arrange plants what another user owns, as only root can
    owner: Optional[str] = None                      # the state file's owner, before the run and after it
    folder_mode: Optional[int] = None                # the state folder's mode, before the run
    beside: tuple = ()                               # files put beside the state: "{killed}" is what a killed
                                                     # run of the platform's runtime leaves, the rest must stay
    after: dict = field(default_factory=dict)        # paths in the case's folder: what each holds after the
                                                     # run, None for nothing there
    cut_at: Optional[int] = None                     # a start-up text longer than this many bytes is shown cut
    posix_only: bool = False                         # a rule of the POSIX runtime's alone


USAGE = project.USAGE

SHOWN = "Notes time is:  {T}\nOS time is:     {T}\n"
SET = "Notes time successfully set to {T}\n"
SKEWED_HOUR = "Notes time is:  {T+3600}\nOS time is:     {T}\n"


DAY_FIRST = {"NNOTES_SIM_DATE_ORDER": "DMY"}

# Where an hour's skew or another Notes zone would put the Notes clock on
# another date than the OS clock late in the day, the case's clock is set.
MIDDAY = "12:00:00"
DAY = "2026-12-20 12:00:00"
# Ten seconds from midnight, so that a run slowed down (valgrind, two busy
# cores) still reads the clocks either side of it.
BEFORE_MIDNIGHT = "2026-12-20 23:59:50"   # the Notes clock 12 s on is past midnight
AFTER_MIDNIGHT = "2026-12-21 00:00:02"    # the Notes clock 12 s back is before it
AN_HOUR_BEFORE_MIDNIGHT = "2026-12-20 23:30:00"
# Berlin goes back from 03:00 summer time to 02:00 on 31 October 2027, and
# shows 02:30 twice; New York from 02:00 to 01:00 on 7 November 2027.
FIRST_BERLIN_0230 = "2027-10-31 02:30:00+02:00"
SECOND_BERLIN_0230 = "2027-10-31 02:30:00+01:00"
SECOND_NEW_YORK_0130 = "2027-11-07 01:30:00-05:00"
# Berlin goes forward from 02:00 to 03:00 on 28 March 2027.
AFTER_THE_SPRING_GAP = "2027-03-28 03:00:30"
BERLIN = {"TZ": "Europe/Berlin"}


def startup(text):
    return "\n" + text + "\n\n"


def lost(reason):
    return "clockmatch: cannot write to standard output: {reason:%s}\n" % reason


FAULT = "Simulated runtime fault"
NO_STARTUP_TEXT = "The Notes runtime did not start (status 0x%04X)"
DIFFERENT_DATES = "Error getting OS time. (Error: the Notes clock and the OS clock are on different dates)\n"
SHOWN_TWICE = "Error getting OS time. (Error: the OS clock shows this time of day twice today, as its zone goes back)\n"
TOO_FAR_APART = ("Error getting OS time. (Error: the Notes clock and the OS clock are too far apart to tell which date "
                 "the Notes clock is on)\n")
MEASURED_ON_ANOTHER_DATE = "Notes clock offset not measured: the Notes clock is on another date than the OS clock\n"
NOT_BROKEN_DOWN = "Error getting OS time. (Error: the Notes runtime did not break its time down)\n"
RUNTIME_LOG = "runtime started\nruntime stopped\n"

CASES = [
    # The command line: how each option reads is the unit table's
    # (entry/command_line_test.cpp); these rows show the command line reaches
    # the program whole on each platform, an empty argument too.
    Case("no arguments", [], USAGE),
    Case("question mark", ["/?"], USAGE),
    Case("empty argument", [""], USAGE),
    Case("set then question mark", ["/s", "/?"], USAGE, state="3600"),

    # Showing the clocks.
    Case("display", ["/d"], SHOWN),
    Case("display capital", ["/D"], SHOWN),
    Case("display skewed", ["/d"], SKEWED_HOUR, state="3600\n", os_clock=MIDDAY),
    Case("display skewed back", ["/d"], "Notes time is:  {T-43}\nOS time is:     {T}\n", state="-42.5",
         os_clock=MIDDAY),
    # A Notes clock on another date is shown, and the OS time is not: it
    # would be a time of day on the Notes date, a day or more from the OS time.
    Case("display a day ahead", ["/d"], "Notes time is:  {T+86400}\n" + DIFFERENT_DATES, state="86400",
         os_clock=DAY),
    Case("display a day behind", ["/d"], "Notes time is:  {T-86400}\n" + DIFFERENT_DATES, state="-86400.5",
         os_clock=DAY),
    Case("display in a zone with daylight saving", ["/d"], SHOWN, env={"TZ": "Europe/Berlin"}),
    Case("display in a zone west of UTC", ["/d"], SHOWN, env={"TZ": "America/New_York"}),
    # A fixed Notes zone: the OS wall clock is taken as hours of that zone, unconverted.
    Case("display with a fixed Notes zone", ["/d"], "Notes time is:  {T+19800}\nOS time is:     {T}\n",
         env={"NNOTES_SIM_ZONE": "+05:30"}, os_clock="06:00:00"),

    # Setting the clock.
    Case("set skewed", ["/s"], SKEWED_HOUR + SET, state="3600", state_after=Near(0), then=(["/d"], SHOWN),
         os_clock=MIDDAY),
    Case("set capital", ["/S"], SHOWN + SET, state_after=Near(0)),
    Case("display and set", ["/d", "/s"], SKEWED_HOUR + SET, state="3600", state_after=Near(0), os_clock=MIDDAY),
    # The offset measured: with /d, and before and after a set; never alone.
    Case("measure alone", ["/m"], USAGE),
    Case("display measured, 2.5 s ahead", ["/d", "/m"], "Notes time is:  {T+2}\nOS time is:     {T}\n"
         "Notes clock offset: {O:2.5}\n", state="2.5", os_clock=MIDDAY),
    Case("display measured, 200 ms behind", ["-M", "-d"], "Notes time is:  {T}\nOS time is:     {T}\n"
         "Notes clock offset: {O:-0.2}\n", state="-0.2", os_clock=MIDDAY),
    Case("display measured on another date", ["/d", "/m"], "Notes time is:  {T+86400}\n" + DIFFERENT_DATES +
         MEASURED_ON_ANOTHER_DATE, state="86400", os_clock=MIDDAY),
    Case("set measured", ["/s", "/m"], SKEWED_HOUR + "Notes clock offset: {O:3600}\n" + SET +
         "Notes clock offset: {O~0}\n", state="3600", state_after=Near(0), os_clock=MIDDAY),
    # No set made, no line after.
    Case("set measured without the set entry point", ["/s", "/m"], SKEWED_HOUR + "Notes clock offset: {O:3600}\n"
         "Error: Set Time function not found\n", state="3600", runtime="without-set", os_clock=MIDDAY),
    Case("set measured, refused", ["/s", "/m"], SKEWED_HOUR + "Notes clock offset: {O:3600}\n"
         "Error setting Notes time. (Error: status 0x3FFF)\n", state="3600",
         env={"NNOTES_SIM_FAIL": "OSSetCurrentDateTime=0x3FFF"}, os_clock=MIDDAY),
    # Clocks on different dates are shown and never set.
    Case("set a day behind", ["/s"], "Notes time is:  {T-86400}\n" + DIFFERENT_DATES * 2, state="-86400",
         os_clock=DAY),
    Case("set two days behind", ["/s"], "Notes time is:  {T-172800}\n" + DIFFERENT_DATES * 2, state="-172800",
         os_clock=DAY),
    # By the times of day alone, 13 hours ahead would look 11 hours behind.
    Case("set thirteen hours ahead", ["/s"], "Notes time is:  {T+46800}\n" + DIFFERENT_DATES * 2, state="46800",
         os_clock=MIDDAY),
    Case("set with a Notes zone thirteen hours away", ["/s"], "Notes time is:  {T+46800}\n" + DIFFERENT_DATES * 2,
         env={"TZ": "Pacific/Honolulu", "NNOTES_SIM_ZONE": "+03:00"}, os_clock=MIDDAY),
    Case("set with a fixed Notes zone", ["/s"], "Notes time is:  {T+19800}\nOS time is:     {T}\n" + SET,
         env={"NNOTES_SIM_ZONE": "+05:30"}, state_after=Near(-19800), os_clock="06:00:00"),
    Case("set without the set entry point", ["/s"], SKEWED_HOUR + "Error: Set Time function not found\n",
         state="3600", runtime="without-set", os_clock=MIDDAY),
    Case("display without the set entry point", ["/d"], SHOWN, runtime="without-set"),
    # The runtime beside the program is the one used, never one in the current folder.
    Case("set with a runtime planted in the current folder", ["/s"], SKEWED_HOUR + SET, state="3600",
         state_after=Near(0), planted=True, os_clock=MIDDAY),

    # Clocks a few seconds apart across midnight: /d says they are on
    # different dates; /s waits until both are past midnight, then sets.
    Case("display across midnight", ["/d"], "Notes time is:  {T+12}\n" + DIFFERENT_DATES, state="12",
         os_clock=BEFORE_MIDNIGHT),
    Case("set across midnight", ["/s"], "Notes time is:  {T+12}\n" + DIFFERENT_DATES + SET, state="12",
         state_after=Near(0), then=(["/d"], SHOWN), os_clock=BEFORE_MIDNIGHT),
    Case("set across midnight, the Notes clock behind", ["/s"], "Notes time is:  {T-12}\n" + DIFFERENT_DATES + SET,
         state="-12", state_after=Near(0), os_clock=AFTER_MIDNIGHT),
    # Midnight an hour away is not waited for.
    Case("set an hour across midnight", ["/s"], "Notes time is:  {T+3600}\n" + DIFFERENT_DATES * 2, state="3600",
         os_clock=AN_HOUR_BEFORE_MIDNIGHT),

    # A runtime that keeps its date as day, month, year, weekday 0 = Sunday,
    # which the program cannot read: only the times of day tell whether the
    # clocks are on one date.
    Case("display, date kept day first", ["/d"], SHOWN, env=DAY_FIRST),
    Case("set skewed, date kept day first", ["/s"], SKEWED_HOUR + SET, state="3600", env=DAY_FIRST,
         state_after=Near(0), then=(["/d"], SHOWN), os_clock=MIDDAY),
    Case("display across midnight, date kept day first", ["/d"], "Notes time is:  {T+12}\n" + DIFFERENT_DATES,
         state="12", env=DAY_FIRST, os_clock=BEFORE_MIDNIGHT),
    Case("set across midnight, date kept day first", ["/s"], "Notes time is:  {T+12}\n" + DIFFERENT_DATES + SET,
         state="12", env=DAY_FIRST, state_after=Near(0), os_clock=BEFORE_MIDNIGHT),
    Case("set an hour across midnight, date kept day first", ["/s"],
         "Notes time is:  {T+3600}\n" + DIFFERENT_DATES * 2, state="3600", env=DAY_FIRST,
         os_clock=AN_HOUR_BEFORE_MIDNIGHT),
    # Past three hours along the day, the times of day no longer tell the date.
    Case("set thirteen hours ahead, date kept day first", ["/s"], "Notes time is:  {T+46800}\n" + TOO_FAR_APART * 2,
         state="46800", env=DAY_FIRST, os_clock=MIDDAY),
    Case("set eighteen hours behind, date kept day first", ["/s"], "Notes time is:  {T-64800}\n" + TOO_FAR_APART * 2,
         state="-64800", env=DAY_FIRST, os_clock="21:00:00"),
    # So a skew of whole days does not show, and is not corrected.
    Case("set a day ahead, date kept day first", ["/s"], "Notes time is:  {T+86400}\nOS time is:     {T+86400}\n"
         "Notes time successfully set to {T+86400}\n", state="86400", env=DAY_FIRST, state_after=Near(86400),
         os_clock=DAY),

    # The hour a zone goes back is shown twice, and the fields the runtime is
    # handed could mean either: nothing is set then, even on clocks that agree.
    Case("display in the repeated hour", ["/d"], "Notes time is:  {T}\n" + SHOWN_TWICE, state="0", env=BERLIN,
         os_clock=FIRST_BERLIN_0230),
    Case("set in the repeated hour, first time round", ["/s"], "Notes time is:  {T}\n" + SHOWN_TWICE * 2,
         state="0", env=BERLIN, os_clock=FIRST_BERLIN_0230),
    Case("set in the repeated hour, second time round", ["/s"], "Notes time is:  {T}\n" + SHOWN_TWICE * 2,
         state="0", env=BERLIN, os_clock=SECOND_BERLIN_0230),
    Case("set in the repeated hour west of UTC", ["/s"], "Notes time is:  {T}\n" + SHOWN_TWICE * 2, state="0",
         env={"TZ": "America/New_York"}, os_clock=SECOND_NEW_YORK_0130),
    Case("set after the spring gap", ["/s"], SKEWED_HOUR + SET, state="3600", env=BERLIN, state_after=Near(0),
         os_clock=AFTER_THE_SPRING_GAP),

    # Start-up failures.
    Case("start fails", ["/d"], startup(FAULT), exit=len(FAULT), env={"NNOTES_SIM_FAIL": "StartRuntime=0x0200"}),
    Case("start fails not shown", ["/d"], "", exit=len("Simulated start-up fault, not to be shown"),
         env={"NNOTES_SIM_FAIL": "StartRuntime=0x8001"}),
    Case("start fails without text", ["/d"], startup(NO_STARTUP_TEXT % 0x3FFF), exit=-1,
         env={"NNOTES_SIM_FAIL": "StartRuntime=0x3FFF"}),
    Case("start fails with text result zero", ["/d"], startup(NO_STARTUP_TEXT % 512), exit=-1,
         env={"NNOTES_SIM_FAIL": "StartRuntime=512,StartupErrorText=0"}),
    # 256 would reach a POSIX parent as 0, which the program turns into -1.
    Case("start fails with text result 256", ["/d"], startup(NO_STARTUP_TEXT % 0x200), exit=256,
         env={"NNOTES_SIM_FAIL": "StartRuntime=0x0200,StartupErrorText=256"}),
    # 259 is what a Windows parent reads of a process still running.
    Case("start fails with text result 259", ["/d"], startup(NO_STARTUP_TEXT % 0x200), exit={"linux": 259, "wine": -1},
         env={"NNOTES_SIM_FAIL": "StartRuntime=0x0200,StartupErrorText=259"}),
    Case("preparation fails with text result 512", ["/d"], startup(NO_STARTUP_TEXT % 0x200), exit=512,
         env={"NNOTES_SIM_FAIL": "PrepareCommandLine=0x0200,StartupErrorText=512"}),
    Case("preparation fails", ["/s"], startup(FAULT), exit=len(FAULT),
         env={"NNOTES_SIM_FAIL": "PrepareCommandLine=0x0200"}, state="3600"),
    Case("registration fails", ["/s"], "", exit=-1,
         env={"NNOTES_SIM_FAIL": "RegisterEntry=0x0200"}, state="3600"),

    # Failures of the actions: reported, and the exit status stays 0.
    Case("notes time not converted", ["/d"], "Error converting Notes Time. (Error: %s)\nOS time is:     {T}\n" % FAULT,
         env={"NNOTES_SIM_FAIL": "TimestampToText@1=0x0200"}),
    Case("notes time not converted without text", ["/d"], "Error converting Notes Time. (Error: status 0x0200)\n"
         "OS time is:     {T}\n", env={"NNOTES_SIM_FAIL": "TimestampToText@1=0x8200,StatusText=0"}),
    Case("os time not converted", ["/d"], "Notes time is:  {T}\nError converting OS Time. (Error: %s)\n" % FAULT,
         env={"NNOTES_SIM_FAIL": "TimestampToText@2=0x0200"}),
    Case("os time not built", ["/d"], "Notes time is:  {T}\nError getting OS time.\n",
         env={"NNOTES_SIM_FAIL": "FieldsToTimestamp=0x0107"}),
    # A break-down that fills nothing leaves the display's fields behind.
    Case("os time not broken down for the set", ["/s"], SKEWED_HOUR + NOT_BROKEN_DOWN,
         env={"NNOTES_SIM_FAIL": "TimestampToFields@3=0x0200"}, state="3600", os_clock=MIDDAY),
    Case("os time not built for the set", ["/s"], "Notes time is:  {T+3600}\n" + "Error getting OS time.\nError getting OS time.\n",
         env={"NNOTES_SIM_FAIL": "FieldsToTimestamp=0x0107"}, state="3600", os_clock=MIDDAY),
    Case("set fails", ["/s"], SKEWED_HOUR + "Error setting Notes time. (Error: %s)\n" % FAULT,
         env={"NNOTES_SIM_FAIL": "OSSetCurrentDateTime=0x0200"}, state="3600", os_clock=MIDDAY),
    Case("set fails without text", ["/s"], SKEWED_HOUR + "Error setting Notes time. (Error: status 0x3FFF)\n",
         env={"NNOTES_SIM_FAIL": "OSSetCurrentDateTime=0x3FFF"}, state="3600", os_clock=MIDDAY),
    Case("set fails with no code", ["/s"], SKEWED_HOUR + "Error setting Notes time. (Error: status 0x4000)\n",
         env={"NNOTES_SIM_FAIL": "OSSetCurrentDateTime=0x4000"}, state="3600", os_clock=MIDDAY),
    Case("set text not made", ["/s"], SKEWED_HOUR + "Notes time successfully set to the OS time "
         "(the runtime could not write it as text)\n",
         env={"NNOTES_SIM_FAIL": "TimestampToText@3=0x0200"}, state="3600", state_after=Near(0), os_clock=MIDDAY),

    # Output that cannot be written: the run still does its work, says so on
    # standard error and fails.
    Case("display to a full device", ["/d"], "", exit=-1, stderr=lost("ENOSPC"), stdout_to="full"),
    Case("set to a full device", ["/s"], "", exit=-1, stderr=lost("ENOSPC"), stdout_to="full", state_after=Near(0)),
    # What the program prints never lands in a file the runtime opens.
    Case("display to a closed output", ["/d"], "", exit=-1, stderr=lost("EBADF"), stdout_to="closed",
         runtime_log=RUNTIME_LOG),
    Case("set to a closed output", ["/s"], "", exit=-1, stderr=lost("EBADF"), stdout_to="closed",
         state_after=Near(0), runtime_log=RUNTIME_LOG),
    # A write past the file-size limit fails, and is said, rather than ending the run.
    Case("set to a file over the size limit", ["/s"], "", exit=-1, stderr=lost("EFBIG"), stdout_to="over the limit",
         file_size_limit=1024, state_after=Near(0)),
    Case("start fails to a full device", ["/d"], "", exit=len(FAULT), stderr=lost("ENOSPC"), stdout_to="full",
         env={"NNOTES_SIM_FAIL": "StartRuntime=0x0200"}),
]

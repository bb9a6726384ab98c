// A scripted stand-in for the Notes runtime and for the OS: each call is
// logged with its arguments, and results come from the script.
#ifndef CLOCKMATCH_TESTS_SCRIPTED_RUNTIME_H
#define CLOCKMATCH_TESTS_SCRIPTED_RUNTIME_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/notes_runtime.h"

struct Script {
    std::vector<std::string> calls;

    // Results in call order per operation name; 0 once they run out. Or,
    // where given, each result as the call asks for it.
    std::map<std::string, std::deque<int>> results;
    std::function<int(const std::string& operation)> nextResult;

    // The vector the process received and the one PrepareCommandLine hands
    // back in its place (null: it hands back what it got, unless it is told
    // to replace the command line with a null vector).
    char** receivedArgv = nullptr;
    int preparedArgc = 0;
    char** preparedArgv = nullptr;
    bool replacesCommandLine = false;

    // What the text operations write; each returns what the runtime returns.
    std::function<int(Status, char*, std::uint16_t)> startupErrorText;
    std::function<std::uint16_t(Status, char*, std::uint16_t)> statusText;
    std::function<Status(const Timestamp&, char*, std::uint16_t, std::uint16_t*)> timestampToText;

    Timestamp notesTime{{100, 0}};
    std::int32_t zone = -300;
    std::int32_t dst = 1;
    // What TimestampToFields fills in: a date in the OS's order, a moment
    // before the OS time below. Or, where given, what it does instead.
    TimeFields notesFields{{2026, 12, 20, 1}, 12, 0, 7, 42, 0, 0, {}};
    std::function<void(TimeFields*)> fillFields;
    std::vector<TimeFields> timestampToFields;  // the records it handed back
    // What FieldsToTimestamp makes, when its result is 0; or what it does.
    Timestamp builtTimestamp{{200, 0}};
    std::function<std::uint16_t(TimeFields*)> makeTimestamp;
    std::vector<TimeFields> fieldsToTimestamp;  // the records it was given
    std::vector<Timestamp> setTimes;            // what OSSetCurrentDateTime was given
    // Whether a set that returns 0 sets the clock: from the end of the call
    // the Notes clock then runs from the time of day the set time was built
    // of, this far ahead (negative: behind). CurrentTimestamp then hands
    // back the set time numbered by its read, "t200/3", which
    // TimestampToFields breaks down as the clock read then.
    bool setSetsTheClock = true;
    bool notesClockRuns = false;
    std::int64_t setLandsOff = 0;
    std::int64_t notesClockStart = 0;       // where the OS clock was as the set's second began on the Notes clock
    std::int64_t notesClockSecondOfDay = 0;  // that second
    std::vector<std::int64_t> notesReads;    // the OS clock at each read of the running clock

    // How long each call of an operation takes, in nanoseconds of both
    // clocks, call by call; no time once they run out.
    std::map<std::string, std::deque<std::int64_t>> takes;

    bool osTimeReadable = true;  // for both readings of the OS clock
    // The OS clock, in nanoseconds since 1970 UTC, and the monotonic one; a
    // sleep moves both on by what it was asked, after duringSleep has had its
    // turn (to step the OS clock, say). A reading lags the OS clock by up to
    // osClockTick: with one, it is the clock at its last tick, which falls
    // this far into each second.
    std::int64_t osClock = 1797768008250000000;
    std::int64_t monotonic = 0;
    std::int64_t osClockTick = 0;
    std::int64_t osClockTickPhase = 0;
    std::function<void(Script&)> duringSleep;
    std::vector<std::int64_t> sleeps;
    // The OS's local time when the OS clock read osTime.utcSeconds; it moves
    // on with the clock (SetOsTime moves the clock there). Its part of a
    // second is the clock's.
    LocalDateTime osTime{2026, 12, 20, 12, 0, 8, 1797768008, 0};  // a zone at UTC
    void SetOsTime(const LocalDateTime& time) {
        osTime = time;
        osClock = time.utcSeconds * 1000000000 + osClock % 1000000000;
    }
    // The OS zone's offset from UTC, in seconds, at a moment; 0 when not given.
    std::function<std::int64_t(std::int64_t utcSeconds)> utcOffset;

    std::function<void()> whenStopping;  // run inside StopRuntime
    std::function<void(Script&)> duringSet;  // run inside OSSetCurrentDateTime
    // Where given, what CurrentTimestamp hands back in place of its own.
    std::function<void(Script&, Timestamp*)> readTimestamp;
    // Run inside RegisterEntry with the entry it was handed, as a runtime
    // that calls it back would.
    std::function<void(ConsoleEntryFunction)> duringRegister;

    // How many low bits of an exit status reach the parent: 8 on POSIX, 32 on Windows.
    int exitStatusBits = 8;

    bool libraryLoads = true;
    bool hasSetEntry = true;
};

// The script of the running test, fresh for each test.
Script& TheScript();
void ResetScript();

// Describes a Timestamp of the script as the call log does: "t100".
std::string Describe(const Timestamp& timestamp);

#endif

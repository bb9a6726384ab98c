/*
 * Plays the Notes runtime and the OS for the program under test, all from one Script. A runtime
 * call logs itself, uses up any time scripted for it where it can take time, then takes its result
 * from a hook, a queue or a default. The two clocks are plain numbers, moved on here by scripted
 * call times and by sleeps, so no test waits. FieldsToTimestamp, a successful
 * OSSetCurrentDateTime, CurrentTimestamp and TimestampToFields form a chain: the fields last built
 * start a running Notes clock, whose numbered reads are later broken down again.
 */
#include "tests/scripted-runtime/scripted_runtime.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "entry/runtime_lifecycle.h"

namespace {

// Owned here. It is null until TheScript or ResetScript first makes one, and ResetScript deletes
// it, so a Script reference kept across a reset dangles.
Script* current = nullptr;

void Log(const std::string& call) {
    TheScript().calls.push_back(call);
}

// A nextResult function wins over the queues and leaves them unconsumed. Otherwise each call takes
// one entry: with results["StartRuntime"] = {5}, the first StartRuntime gets 5 and later ones 0.
int NextResult(const std::string& operation) {
    if (TheScript().nextResult) return TheScript().nextResult(operation);
    auto& queue = TheScript().results[operation];
    if (queue.empty()) return 0;
    int result = queue.front();
    queue.pop_front();
    return result;
}

// The eight bytes hold "0x", up to five digits and the terminator; a 16-bit code takes four, so
// 0x2A becomes "0x002A".
std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Tells vectors apart by address, not content, so that the log stays the same from run to run. The
// null tests matter because both script pointers start as null: without them a null argv would be
// logged as "received".
std::string Vector(char** argv) {
    const Script& script = TheScript();
    if (argv != nullptr && argv == script.receivedArgv) return "received";
    if (argv != nullptr && argv == script.preparedArgv) return "prepared";
    return argv == nullptr ? "null" : "other";
}

std::string Pointer(const void* pointer) {
    return pointer == nullptr ? "null" : "ptr";
}

// Cuts the text to leave room for the terminator and returns the length without it: with capacity
// 5, "text of 0x0001" is stored as "text" and 4 is returned. The capacity must be at least 1.
std::uint16_t WriteText(const char* text, char* buffer, std::uint16_t capacity) {
    std::size_t length = std::strlen(text);
    if (length >= capacity) length = capacity - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<std::uint16_t>(length);
}

// Moves both clocks on by what this call of the operation takes.
void TakeTime(const std::string& operation) {
    Script& script = TheScript();
    auto& queue = script.takes[operation];
    if (queue.empty()) return;
    script.osClock += queue.front();
    script.monotonic += queue.front();
    queue.pop_front();
}

// The call's time passes first and duringSet runs next, so the clock started below counts from the
// end of the call, including any step the hook made.
Status ScriptedSetCurrentDateTime(const Timestamp* timestamp) {
    Log("OSSetCurrentDateTime(" + Describe(*timestamp) + ")");
    TakeTime("OSSetCurrentDateTime");
    Script& script = TheScript();
    script.setTimes.push_back(*timestamp);
    if (script.duringSet) script.duringSet(script);
    auto status = static_cast<Status>(NextResult("OSSetCurrentDateTime"));
    // The clock's time of day comes from the latest FieldsToTimestamp record, not from the
    // timestamp, so a set with no such record before it succeeds without starting the clock.
    if (status == 0 && script.setSetsTheClock && !script.fieldsToTimestamp.empty()) {
        const TimeFields& built = script.fieldsToTimestamp.back();
        script.notesFields.date = built.date;
        script.notesFields.hour = built.hour;
        script.notesFields.minute = built.minute;
        script.notesFields.second = built.second;
        script.notesFields.fraction = 0;
        script.notesTime = *timestamp;
        script.notesClockRuns = true;
        // Moving the start back puts the clock ahead: with setLandsOff at 250000000 and 12:00:08
        // built, the Notes clock shows 12:00:08.25 as this call ends.
        script.notesClockStart = script.osClock - script.setLandsOff;
        script.notesClockSecondOfDay = built.hour * 3600 + built.minute * 60 + built.second;
    }
    return status;
}

int scriptedLibrary;  // its address is the handle

// The OS clock as a reading shows it: at its last tick, where it has one.
std::int64_t OsClockReading() {
    const Script& script = TheScript();
    if (script.osClockTick <= 0) return script.osClock;
    // With a tick of 10 and a phase of 3, a clock at 28 is 5 past its tick and reads 23. The
    // remainder is negative when the clock is before the phase, so one tick is added to keep the
    // reading from lying ahead of the clock.
    const std::int64_t sinceTick = (script.osClock - script.osClockTickPhase) % script.osClockTick;
    return script.osClock - (sinceTick < 0 ? sinceTick + script.osClockTick : sinceTick);
}

}  // namespace

Script& TheScript() {
    if (current == nullptr) current = new Script;
    return *current;
}

void ResetScript() {
    delete current;
    current = new Script;
}

std::string Describe(const Timestamp& timestamp) {
    return "t" + std::to_string(timestamp.innards[0]) +
           (timestamp.innards[1] != 0 ? "/" + std::to_string(timestamp.innards[1]) : "");
}

extern "C" {

Status StartRuntime(int argc, char** argv) {
    Log("StartRuntime(" + std::to_string(argc) + ", " + Vector(argv) + ")");
    return static_cast<Status>(NextResult("StartRuntime"));
}

Status PrepareCommandLine(int argc, char** argv, int* preparedArgc, char*** preparedArgv) {
    Log("PrepareCommandLine(" + std::to_string(argc) + ", " + Vector(argv) + ")");
    auto status = static_cast<Status>(NextResult("PrepareCommandLine"));
    // On failure, or with nothing scripted, the outputs are left alone, so the caller keeps
    // whatever it had put in them.
    if (status == 0 && (TheScript().preparedArgv != nullptr || TheScript().replacesCommandLine)) {
        *preparedArgc = TheScript().preparedArgc;
        *preparedArgv = TheScript().preparedArgv;
    }
    return status;
}

Status RegisterEntry(ConsoleEntryFunction entry, int argc, char** argv, void* reserved1, void* reserved2) {
    Log(std::string("RegisterEntry(") + (entry == ConsoleEntry ? "ConsoleEntry" : "other") + ", " +
        std::to_string(argc) + ", " + Vector(argv) + ", " + Pointer(reserved1) + ", " + Pointer(reserved2) + ")");
    // Runs before the result is taken, so whatever the entry calls is logged after this
    // registration and draws on the result queues first.
    if (TheScript().duringRegister) TheScript().duringRegister(entry);
    return static_cast<Status>(NextResult("RegisterEntry"));
}

void ReleaseCommandLine(int argc, char** argv) {
    Log("ReleaseCommandLine(" + std::to_string(argc) + ", " + Vector(argv) + ")");
}

void StopRuntime(void) {
    Log("StopRuntime()");
    if (TheScript().whenStopping) TheScript().whenStopping();
}

int StartupErrorText(Status status, char* buffer, std::uint16_t capacity) {
    Log("StartupErrorText(" + Hex(status) + ", " + std::to_string(capacity) + ")");
    if (TheScript().startupErrorText) return TheScript().startupErrorText(status, buffer, capacity);
    WriteText("The runtime would not start", buffer, capacity);
    return NextResult("StartupErrorText");
}

// Time passes before the read, so the recorded clock is that of the call's end. Reads are numbered
// from 1, which leaves 0 in innards[1] to mean a time that is no read of the running clock. The
// readTimestamp hook comes last and can replace the value, but the read stays counted.
void CurrentTimestamp(Timestamp* now) {
    Log("CurrentTimestamp()");
    TakeTime("CurrentTimestamp");
    Script& script = TheScript();
    *now = script.notesTime;
    if (script.notesClockRuns) {
        script.notesReads.push_back(script.osClock);
        now->innards[1] = static_cast<std::uint32_t>(script.notesReads.size());
    }
    if (script.readTimestamp) script.readTimestamp(script, now);
}

void CurrentZone(std::int32_t* zone, std::int32_t* dst) {
    Log("CurrentZone()");
    *zone = TheScript().zone;
    *dst = TheScript().dst;
}

// The first source that applies fills the record: the hook, a numbered read of the running clock,
// the last built time, then the script's notesFields. Zone and dst stay as the caller gave them,
// except where the hook changes them.
Status TimestampToFields(TimeFields* fields) {
    Script& script = TheScript();
    Log("TimestampToFields(" + Describe(fields->timestamp) + ", zone " + std::to_string(fields->zone) + ", dst " +
        std::to_string(fields->dst) + ")");
    TakeTime("TimestampToFields");
    const std::uint32_t read = fields->timestamp.innards[1];
    if (script.fillFields) {
        script.fillFields(fields);
    } else if (script.notesClockRuns && read != 0 && read <= script.notesReads.size()) {
        // The running clock as read then, in hundredths.
        const std::int64_t ran = script.notesReads[read - 1] - script.notesClockStart;
        // Rounds down for negative spans too, where plain division would round towards zero: 1 ns
        // before the start counts as -1 hundredth. A read 250000000 ns after a start at second
        // 43208 gives 4320825, which splits into 12:00:08 and 25.
        const std::int64_t hundredths = script.notesClockSecondOfDay * 100 + (ran >= 0 ? ran / 10000000 : (ran - 9999999) / 10000000);
        fields->date = script.notesFields.date;
        fields->hour = static_cast<std::int32_t>(hundredths / 360000);
        fields->minute = static_cast<std::int32_t>(hundredths / 6000 % 60);
        fields->second = static_cast<std::int32_t>(hundredths / 100 % 60);
        fields->fraction = static_cast<std::int32_t>(hundredths % 100);
    } else if (!script.fieldsToTimestamp.empty() && Describe(fields->timestamp) == Describe(script.builtTimestamp)) {
        // A time it built breaks down into what it was built from.
        const TimeFields& built = script.fieldsToTimestamp.back();
        fields->date = built.date;
        fields->hour = built.hour;
        fields->minute = built.minute;
        fields->second = built.second;
        fields->fraction = built.fraction;
    } else {
        fields->date = script.notesFields.date;
        fields->hour = script.notesFields.hour;
        fields->minute = script.notesFields.minute;
        fields->second = script.notesFields.second;
        fields->fraction = script.notesFields.fraction;
    }
    // Kept even when the scripted status is a failure, and with the fields already filled.
    TheScript().timestampToFields.push_back(*fields);
    return static_cast<Status>(NextResult("TimestampToFields"));
}

std::uint16_t FieldsToTimestamp(TimeFields* fields) {
    Log("FieldsToTimestamp()");
    TakeTime("FieldsToTimestamp");
    // Copied before the timestamp is filled in, so the record shows what the caller passed. Failed
    // calls are recorded too, and the last record is the one a later set or breakdown uses.
    TheScript().fieldsToTimestamp.push_back(*fields);
    if (TheScript().makeTimestamp) return TheScript().makeTimestamp(fields);
    auto result = static_cast<std::uint16_t>(NextResult("FieldsToTimestamp"));
    if (result == 0) fields->timestamp = TheScript().builtTimestamp;
    return result;
}

Status TimestampToText(const void* reserved1, const void* reserved2, const Timestamp* timestamp, char* buffer,
                       std::uint16_t capacity, std::uint16_t* length) {
    Log("TimestampToText(" + Pointer(reserved1) + ", " + Pointer(reserved2) + ", " + Describe(*timestamp) + ", " +
        std::to_string(capacity) + ")");
    TakeTime("TimestampToText");
    if (TheScript().timestampToText) return TheScript().timestampToText(*timestamp, buffer, capacity, length);
    auto status = static_cast<Status>(NextResult("TimestampToText"));
    // A failure leaves both the buffer and the length untouched.
    if (status != 0) return status;
    std::string text = "time " + Describe(*timestamp);
    std::memcpy(buffer, text.data(), text.size());  // NOLINT(bugprone-not-null-terminated-result): a runtime writes none
    *length = static_cast<std::uint16_t>(text.size());
    return 0;
}

std::uint16_t StatusText(const void* reserved, Status code, char* buffer, std::uint16_t capacity) {
    Log("StatusText(" + Pointer(reserved) + ", " + Hex(code) + ", " + std::to_string(capacity) + ")");
    if (TheScript().statusText) return TheScript().statusText(code, buffer, capacity);
    return WriteText(("text of " + Hex(code)).c_str(), buffer, capacity);
}

}  // extern "C"

// Not logged, unlike the clock readings, and the offset is left unwritten when the OS time is
// unreadable.
bool UtcOffsetAt(std::int64_t utcSeconds, std::int64_t* offset) {
    const Script& script = TheScript();
    if (!script.osTimeReadable) return false;
    *offset = script.utcOffset ? script.utcOffset(utcSeconds) : 0;
    return true;
}

bool ReadLocalDateTime(LocalDateTime* now) {
    Log("ReadLocalDateTime()");
    const Script& script = TheScript();
    if (!script.osTimeReadable) return false;
    const std::int64_t reading = OsClockReading();
    const std::int64_t seconds = reading / 1000000000;
    *now = script.osTime;
    std::int64_t then = 0, offset = 0;
    UtcOffsetAt(script.osTime.utcSeconds, &then);
    UtcOffsetAt(seconds, &offset);
    // osTime is already local, so only the change in offset counts. If the clock has gone on 10 s
    // while the offset fell from 3600 to 0, moved is 10 + 0 - 3600 = -3590 and the local time goes
    // back.
    const std::int64_t moved = seconds - script.osTime.utcSeconds + offset - then;
    if (moved != 0) {
        std::tm t{};
        t.tm_year = now->year - 1900;
        t.tm_mon = now->month - 1;
        t.tm_mday = now->day;
        t.tm_hour = now->hour;
        t.tm_min = now->minute;
        t.tm_sec = now->second;
        // Treating the local fields as UTC both ways keeps the zone of the machine running the
        // tests out of the result, while carrying over minutes, days and years.
        const std::time_t local = timegm(&t) + moved;
        gmtime_r(&local, &t);
        *now = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0, 0};
    }
    // Set last, because the rebuilt value above has zeros in these two members.
    now->utcSeconds = seconds;
    now->nanoseconds = static_cast<std::int32_t>(reading % 1000000000);
    return true;
}

bool ReadyStandardStreams() {
    return true;
}

bool ReadOsClock(ClockReading* now) {
    Log("ReadOsClock()");
    if (!TheScript().osTimeReadable) return false;
    const std::int64_t reading = OsClockReading();
    *now = {reading / 1000000000, static_cast<std::int32_t>(reading % 1000000000)};
    return true;
}

std::int64_t OsClockTickNanoseconds() {
    return TheScript().osClockTick;
}

// A runtime on the scripted OS reads the clock the program reads.
std::int64_t SystemTimeTickNanoseconds() {
    return TheScript().osClockTick;
}

std::int64_t MonotonicNanoseconds() {
    return TheScript().monotonic;
}

// duringSleep runs before the clocks move, so a step it makes to osClock adds to the sleep, while
// the monotonic clock shows only the time asked for.
void SleepAtMost(std::int64_t nanoseconds) {
    Log("SleepAtMost(" + std::to_string(nanoseconds) + ")");
    Script& script = TheScript();
    script.sleeps.push_back(nanoseconds);
    if (script.duringSleep) script.duringSleep(script);
    script.osClock += nanoseconds;
    script.monotonic += nanoseconds;
}

// The program's own rule of the OS the script plays.
bool ExitStatusMisleads(int exitStatus) {
    return TheScript().exitStatusBits == 32 ? ExitStatusMisleadsOnWindows(exitStatus)
                                            : ExitStatusMisleadsOnPosix(exitStatus);
}

LibraryHandle OpenLibrary(const char* fileName) {
    Log(std::string("OpenLibrary(") + fileName + ")");
    return TheScript().libraryLoads ? &scriptedLibrary : nullptr;
}

// The name is logged but does not affect the answer, so a test that cares which entry is looked up
// has to check the log.
EntryPoint FindEntryPoint(LibraryHandle library, const char* name) {
    Log(std::string("FindEntryPoint(") + (library == &scriptedLibrary ? "nnotes" : "other") + ", " + name + ")");
    return TheScript().hasSetEntry ? reinterpret_cast<EntryPoint>(ScriptedSetCurrentDateTime) : nullptr;
}

void CloseLibrary(LibraryHandle library) {
    Log(std::string("CloseLibrary(") + (library == &scriptedLibrary ? "nnotes" : "other") + ")");
}

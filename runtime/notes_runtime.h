// The operations clockmatch needs of the Notes runtime library, nnotes.dll.
//
// On Windows they are bound at load time by export ordinal (see nnotes.def
// beside this file); OSSetCurrentDateTime is not imported at all but looked up
// by name when the clock is set. Elsewhere the same functions come from the
// simulated runtime, libnnotes.so.
#ifndef CLOCKMATCH_RUNTIME_NOTES_RUNTIME_H
#define CLOCKMATCH_RUNTIME_NOTES_RUNTIME_H

#include <cstddef>
#include <cstdint>

// A 16-bit result word; 0 is success.
using Status = std::uint16_t;

// The low 14 bits are the code that StatusText has a text for.
constexpr Status kStatusCodeMask = 0x3FFF;
// A start-up status with this bit set is not to be shown to the user.
constexpr Status kStatusNotShownBit = 0x8000;

// The runtime's value for a point in time. Opaque: received, copied whole and
// handed back by address.
struct Timestamp {
    std::uint32_t innards[2];
};

// Four ints of the calendar date. Their layout is the runtime's: the names
// give the one the program can recognise, and it only reads them so, to
// tell whether the Notes clock is on the OS clock's date. It never writes
// them.
struct CalendarDate {
    std::int32_t year;
    std::int32_t month;    // 1-12
    std::int32_t day;      // 1-31
    std::int32_t weekday;  // 1 = Sunday ... 7 = Saturday
};

// The runtime's broken-down time. The program writes only the time of day
// (hour, minute, second, fraction); the runtime fills the rest.
struct TimeFields {
    CalendarDate date;
    std::int32_t hour;
    std::int32_t minute;
    std::int32_t second;
    std::int32_t fraction;  // hundredths of a second
    std::int32_t dst;
    std::int32_t zone;
    Timestamp timestamp;
};

static_assert(sizeof(Timestamp) == 8, "Timestamp is the runtime's 8-byte value");
static_assert(sizeof(TimeFields) == 48, "TimeFields is ten 32-bit ints and a Timestamp");
static_assert(offsetof(TimeFields, date) == 0, "TimeFields layout");
static_assert(offsetof(TimeFields, hour) == 16, "TimeFields layout");
static_assert(offsetof(TimeFields, minute) == 20, "TimeFields layout");
static_assert(offsetof(TimeFields, second) == 24, "TimeFields layout");
static_assert(offsetof(TimeFields, fraction) == 28, "TimeFields layout");
static_assert(offsetof(TimeFields, dst) == 32, "TimeFields layout");
static_assert(offsetof(TimeFields, zone) == 36, "TimeFields layout");
static_assert(offsetof(TimeFields, timestamp) == 40, "TimeFields layout");

// How the runtime's functions are called: empty, the C library's default.
// Only the simulated runtime sets it, to build a variant whose functions pop
// their own arguments on 32-bit x86 (stdcall); the program's calls there work
// with either (runtime/calls-x86.cpp), so it never relies on this.
#ifndef NOTES_CALL
#define NOTES_CALL
#endif

using ConsoleEntryFunction = int (*)(int argc, char** argv);
using SetCurrentDateTimeFunction = Status(NOTES_CALL*)(const Timestamp* timestamp);

extern "C" {

Status NOTES_CALL StartRuntime(int argc, char** argv);
// On success *preparedArgc and *preparedArgv hold the command line to use
// from then on; they may name a vector of the runtime's own.
Status NOTES_CALL PrepareCommandLine(int argc, char** argv, int* preparedArgc, char*** preparedArgv);
Status NOTES_CALL RegisterEntry(ConsoleEntryFunction entry, int argc, char** argv, void* reserved1,
                                void* reserved2);
void NOTES_CALL ReleaseCommandLine(int argc, char** argv);
void NOTES_CALL StopRuntime(void);
// Writes a terminated text for a start-up status (all 16 bits) into buffer.
int NOTES_CALL StartupErrorText(Status status, char* buffer, std::uint16_t capacity);

void NOTES_CALL CurrentTimestamp(Timestamp* now);
void NOTES_CALL CurrentZone(std::int32_t* zone, std::int32_t* dst);
// Sets the date and time of day of *fields from fields->timestamp, in the
// zone that fields->zone and fields->dst describe.
Status NOTES_CALL TimestampToFields(TimeFields* fields);
// Sets fields->timestamp from the other fields; 0 when they were in range.
std::uint16_t NOTES_CALL FieldsToTimestamp(TimeFields* fields);
// Writes at most capacity characters, unterminated, and their count.
Status NOTES_CALL TimestampToText(const void* reserved1, const void* reserved2, const Timestamp* timestamp,
                                  char* buffer, std::uint16_t capacity, std::uint16_t* length);
// Writes a terminated text for a 14-bit code; returns its length, 0 for none.
std::uint16_t NOTES_CALL StatusText(const void* reserved, Status code, char* buffer, std::uint16_t capacity);

}  // extern "C"

// Looked up by name at the moment of use; not every runtime has it.
constexpr const char kRuntimeLibraryName[] = "nnotes.dll";
constexpr const char kSetCurrentDateTimeName[] = "OSSetCurrentDateTime";

#endif

// The simulated Notes runtime: one set of sources for libnnotes.so and
// nnotes.dll, written against the interface in runtime/notes_runtime.h.
//
// Clock: the OS clock plus an offset kept in hundredths of a second, loaded
// from the state file at start-up and saved there by OSSetCurrentDateTime.
//
// Timestamp encoding: a signed 64-bit count of hundredths of a second since
// 1970-01-01 00:00:00 UTC; innards[0] holds its low 32 bits, innards[1] the
// high 32 bits. A timestamp is an absolute instant, whatever the zone.
//
// Zone: TimeFields.zone is the standard offset in minutes east of UTC.
// TimeFields.dst is 1 when the zone follows the OS's daylight-saving rules
// (conversions then go through the OS's local time) and 0 for a fixed offset.
// By default the runtime's zone is the OS's local zone; NNOTES_SIM_ZONE=+HH:MM
// or -HH:MM makes it a fixed offset.
//
// Date: TimeFields.date holds year, month, day and weekday (1 = Sunday), or
// with NNOTES_SIM_DATE_ORDER=DMY day, month, year and weekday (0 = Sunday),
// as a runtime may that keeps them in an order of its own.
//
// Settings, all read once by StartRuntime:
//   NNOTES_SIM_STATE  the state file (default: see state_file.cpp)
//   NNOTES_SIM_ZONE   a fixed zone, as above
//   NNOTES_SIM_DATE_ORDER  YMD (the default) or DMY, as above
//   NNOTES_SIM_FAIL   Op=STATUS[,Op@N=STATUS...]: Op returns STATUS in place
//                     of working, on every call or on its N-th call only.
//   NNOTES_SIM_LOG    a file the runtime appends "runtime started" and
//                     "runtime stopped" to, open from start to stop
#ifndef CLOCKMATCH_SIMULATOR_SIMULATOR_H
#define CLOCKMATCH_SIMULATOR_SIMULATOR_H

#include <cstddef>
#include <cstdint>

#include "runtime/notes_runtime.h"

extern "C" Status NOTES_CALL OSSetCurrentDateTime(const Timestamp* timestamp);

// The simulator's own status codes; status_texts.cpp has their texts.
namespace code {
constexpr Status kStateUnreadable = 0x0101;
constexpr Status kStateMalformed = 0x0102;
constexpr Status kStateNotSaved = 0x0103;
constexpr Status kFaultSettingMalformed = 0x0104;
constexpr Status kZoneSettingMalformed = 0x0105;
constexpr Status kStateNowhere = 0x0106;
constexpr Status kFieldsOutOfRange = 0x0107;
constexpr Status kTimestampOutOfRange = 0x0108;
constexpr Status kBufferTooSmall = 0x0109;
constexpr Status kOutOfMemory = 0x010A;
constexpr Status kDateOrderSettingMalformed = 0x010B;
constexpr Status kStateRefused = 0x010C;
constexpr Status kSimulatedFault = 0x0200;
constexpr Status kNoText = 0x3FFF;  // never has a text
// A start-up failure with a text that is not to be shown.
constexpr Status kQuietStartupFault = 0x8001;
}  // namespace code

// Replaces the text of a code until the process ends, so that it can name the
// file and the reason of the failure just met.
void SetStatusText(Status code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The runtime's operations, each under its exported name: the one list the
// operation numbers and the names NNOTES_SIM_FAIL takes are made from.
#define NNOTES_SIM_OPERATIONS(X)                                                                     \
    X(StartRuntime) X(PrepareCommandLine) X(RegisterEntry) X(ReleaseCommandLine) X(StopRuntime)     \
    X(StartupErrorText) X(CurrentTimestamp) X(CurrentZone) X(TimestampToFields) X(FieldsToTimestamp) \
    X(TimestampToText) X(StatusText) X(OSSetCurrentDateTime)

#define NNOTES_SIM_OPERATION_NUMBER(name) name,
enum class Operation { NNOTES_SIM_OPERATIONS(NNOTES_SIM_OPERATION_NUMBER) };
#undef NNOTES_SIM_OPERATION_NUMBER

// Reads NNOTES_SIM_FAIL; 0, or kFaultSettingMalformed with its text set.
Status LoadFaultPlan(const char* setting);
// Counts a call of op; true, with the status to return, when it is to fail.
bool InjectedFault(Operation op, std::uint16_t* status);

// Reads NNOTES_SIM_ZONE; 0, or kZoneSettingMalformed with its text set.
Status LoadZoneSetting(const char* setting);
// Reads NNOTES_SIM_DATE_ORDER; 0, or kDateOrderSettingMalformed with its text set.
Status LoadDateOrderSetting(const char* setting);
void SetClockOffset(std::int64_t hundredths);
std::int64_t SimulatedNow();  // hundredths since the epoch, with the offset

// The state file's text: why it holds no offset, or null with the offset in
// hundredths; and the text that holds one ("-42.5\n", no more decimals than
// it needs), its length or -1.
const char* ParseStateText(const char* text, std::size_t length, std::int64_t* hundredths);
int FormatStateText(std::int64_t hundredths, char* text, std::size_t capacity);

// Reads the state file into the clock offset; 0 or a status with its text set.
Status LoadClockState();
// Saves an offset atomically; 0 or kStateNotSaved with its text set.
Status SaveClockOffset(std::int64_t hundredths);

std::int64_t TimestampValue(const Timestamp& timestamp);
Timestamp TimestampOf(std::int64_t hundredths);

#endif

// Another Notes runtime, written from runtime/notes_runtime.h alone: it keeps
// everything the header leaves open otherwise than the simulated runtime
// does, so that the program is seen to rely on nothing more than the header.
//
//   Timestamp   innards[0] days since 2000-01-01 UTC, innards[1] milliseconds
//               of that day
//   zone        always UTC: CurrentZone gives zone 0, dst 0
//   date        year counted from 2000, month, day, weekday 1 = Sunday
//   fraction    thousandths of a second
//   time text   "DD/MM/YY HH:MM:SS"
//   statuses    0x0E01 for a refused set, with a text of its own
//   command     a vector of its own, freed by ReleaseCommandLine
//   clock       the OS clock plus an offset in milliseconds, kept in memory
//               only; at start OTHER_RUNTIME_OFFSET seconds (decimals
//               allowed), and at stop the runtime says on standard error how
//               far off it is
//
// OTHER_RUNTIME_QUIRK makes it misbehave in one way, or in several, joined
// by commas (tick:15625,set-off:60), N a number:
//   set-ignored         OSSetCurrentDateTime returns 0 and changes nothing
//   set-a-day-later     it sets the time a day after the one given
//   set-off:N           it sets the time N ms after the one given
//   slow-set:N          it takes N ms before it applies the time given
//   late-set:N          it returns at once, and applies the time given N ms later
//   slow-break-down:N   TimestampToFields takes N ms
//   whole-seconds       its clock moves in whole seconds only
//   unit:N              its timestamps keep N ms (10: hundredths), cut
//   still-until-set     its clock stands still until a set, then runs
//   steps:N             its clock moves in steps of N seconds
//   tick:N              its reading is of the OS clock as a tick of N us last
//                       moved it (tick-aligned, as a tick-updated system time
//                       is), its offset added after
//   jitter:N            each reading is off its clock by up to N ms either
//                       way, at random
//   fields-ignore-date  FieldsToTimestamp builds 2000-01-01, whatever the date
//   text-line-break     the set fails, with a text that holds a line break
//   month-first         the date is kept as month, day, year, weekday
//                       (1 = Monday), which the program cannot read
//   entry-once          RegisterEntry calls the entry it is handed once
//   entry-ten-times     ... ten times
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/notes_runtime.h"

extern "C" Status NOTES_CALL OSSetCurrentDateTime(const Timestamp* timestamp);

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
constexpr Status kSetRefused = 0x0E01;

const char* quirk = "";
std::int64_t offsetMs = 0;
// A late set's offset, and when it applies.
bool pending = false;
std::int64_t pendingOffsetMs = 0;
std::int64_t pendingAtMs = 0;
// Where a clock that stands still until a set stands, once first read.
bool setMade = false;
std::int64_t stillAtMs = -1;
int entryCalls = 0;
int entryResult = 0;
char** ownVector = nullptr;

// The quirk `name` among those given, or null.
const char* Named(const char* name) {
    const std::size_t length = std::strlen(name);
    for (const char* at = quirk; *at != '\0';) {
        if (std::strncmp(at, name, length) == 0 && (at[length] == '\0' || at[length] == ':' || at[length] == ','))
            return at;
        const char* comma = std::strchr(at, ',');
        if (comma == nullptr) break;
        at = comma + 1;
    }
    return nullptr;
}

bool Quirk(const char* name) {
    return Named(name) != nullptr;
}

// The N of the quirk `name`, 0 where it has none.
std::int64_t NumberOf(const char* name) {
    const char* at = Named(name);
    return at != nullptr && at[std::strlen(name)] == ':' ? std::strtoll(at + std::strlen(name) + 1, nullptr, 10) : 0;
}

// The N of a quirk that divides by it, at least 1.
std::int64_t DivisorOf(const char* name) {
    const std::int64_t n = NumberOf(name);
    return n > 0 ? n : 1;
}

std::int64_t OsNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t OsNowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// From -most to most, the same series in every run: a linear congruential
// generator's high bits.
std::int64_t Jitter(std::int64_t most) {
    static std::uint64_t state = 1;
    state = state * 6364136223846793005U + 1442695040888963407U;
    return static_cast<std::int64_t>((state >> 33) % static_cast<std::uint64_t>(2 * most + 1)) - most;
}

// Takes this long, as a slow runtime would.
void Busy(std::int64_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// The offset in force now: a late set's, once it applies.
std::int64_t OffsetNowMs(std::int64_t now) {
    if (pending && now >= pendingAtMs) {
        offsetMs = pendingOffsetMs;
        pending = false;
    }
    return offsetMs;
}

// Milliseconds since 2000-01-01 UTC, and back.
constexpr std::int64_t kEpoch2000Ms = 946684800000;

std::int64_t MsOf(const Timestamp& t) {
    return std::int64_t{t.innards[0]} * kMsPerDay + t.innards[1];
}

Timestamp TimestampOfMs(std::int64_t ms) {
    return {{static_cast<std::uint32_t>(ms / kMsPerDay), static_cast<std::uint32_t>(ms % kMsPerDay)}};
}

// Days since 2000-01-01 of a Gregorian date, and back.
std::int64_t DaysOf(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2;
    const std::int64_t era = y / 400, yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 730425;
}

void DateOf(std::int64_t days, std::int32_t* y, std::int32_t* m, std::int32_t* d) {
    days += 730425;
    const std::int64_t era = days / 146097, doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    *d = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<std::int32_t>(yoe + era * 400 + (*m <= 2));
}

// A moment broken down in UTC.
struct Civil {
    std::int32_t year, month, day, sinceSunday, hour, minute, second, ms;
};

Civil CivilOf(std::int64_t ms) {
    Civil c{};
    DateOf(ms / kMsPerDay, &c.year, &c.month, &c.day);
    const std::int64_t inDay = ms % kMsPerDay;
    c.sinceSunday = static_cast<std::int32_t>((ms / kMsPerDay + 6) % 7);  // 2000-01-01 was a Saturday
    c.hour = static_cast<std::int32_t>(inDay / 3600000);
    c.minute = static_cast<std::int32_t>(inDay / 60000 % 60);
    c.second = static_cast<std::int32_t>(inDay / 1000 % 60);
    c.ms = static_cast<std::int32_t>(inDay % 1000);
    return c;
}

}  // namespace

extern "C" {

Status NOTES_CALL StartRuntime(int, char**) {
    const char* q = std::getenv("OTHER_RUNTIME_QUIRK");
    quirk = q != nullptr ? q : "";
    const char* offset = std::getenv("OTHER_RUNTIME_OFFSET");
    // To the nearest millisecond: 0.57 s is 570 ms, though 0.57 * 1000 falls short of it.
    offsetMs = offset != nullptr ? std::llround(std::strtod(offset, nullptr) * 1000) : 0;
    return 0;
}

Status NOTES_CALL PrepareCommandLine(int argc, char** argv, int* preparedArgc, char*** preparedArgv) {
    ownVector = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
    if (ownVector == nullptr) return 0x0E02;
    for (int i = 0; i < argc; ++i) ownVector[i] = argv[i];
    *preparedArgc = argc;
    *preparedArgv = ownVector;
    return 0;
}

Status NOTES_CALL RegisterEntry(ConsoleEntryFunction entry, int argc, char** argv, void*, void*) {
    const int times = Quirk("entry-once") ? 1 : Quirk("entry-ten-times") ? 10 : 0;
    for (int i = 0; i < times; ++i) {
        entryResult = entry(argc, argv);
        ++entryCalls;
    }
    return 0;
}

void NOTES_CALL ReleaseCommandLine(int, char** argv) {
    if (argv == ownVector) std::free(ownVector);
    ownVector = nullptr;
}

void NOTES_CALL StopRuntime(void) {
    std::fprintf(stderr, "other runtime: the clock is %+.3f s off the OS clock\n",
                 static_cast<double>(OffsetNowMs(OsNowMs())) / 1000.0);
    if (entryCalls > 0) std::fprintf(stderr, "other runtime: the entry called back %d times returned %d\n", entryCalls,
                                     entryResult);
}

int NOTES_CALL StartupErrorText(Status, char* buffer, std::uint16_t capacity) {
    std::snprintf(buffer, capacity, "the other runtime did not start");
    return 1;
}

void NOTES_CALL CurrentTimestamp(Timestamp* now) {
    const std::int64_t os = OsNowMs();
    std::int64_t read = os;
    if (Quirk("tick")) {
        const std::int64_t tick = DivisorOf("tick"), us = OsNowUs();
        read = us - us % tick;
        read /= 1000;
    }
    if (Quirk("jitter")) read += Jitter(NumberOf("jitter"));
    std::int64_t ms = read + OffsetNowMs(os) - kEpoch2000Ms;
    if (Quirk("whole-seconds")) ms -= ms % 1000;
    if (Quirk("unit")) ms -= ms % DivisorOf("unit");
    if (Quirk("still-until-set") && !setMade) {
        if (stillAtMs < 0) stillAtMs = ms;
        ms = stillAtMs;
    }
    if (Quirk("steps")) ms -= ms % (DivisorOf("steps") * 1000);
    *now = TimestampOfMs(ms);
}

void NOTES_CALL CurrentZone(std::int32_t* zone, std::int32_t* dst) {
    *zone = 0;
    *dst = 0;
}

Status NOTES_CALL TimestampToFields(TimeFields* f) {
    if (Quirk("slow-break-down")) Busy(NumberOf("slow-break-down"));
    const Civil c = CivilOf(MsOf(f->timestamp));
    f->date = Quirk("month-first") ? CalendarDate{c.month, c.day, c.year, (c.sinceSunday + 6) % 7 + 1}
                                   : CalendarDate{c.year - 2000, c.month, c.day, c.sinceSunday + 1};
    f->hour = c.hour;
    f->minute = c.minute;
    f->second = c.second;
    f->fraction = c.ms;
    return 0;
}

std::uint16_t NOTES_CALL FieldsToTimestamp(TimeFields* f) {
    const bool monthFirst = Quirk("month-first");
    const std::int64_t year = monthFirst ? f->date.day : f->date.year + 2000;
    const std::int64_t month = monthFirst ? f->date.year : f->date.month;
    const std::int64_t day = monthFirst ? f->date.month : f->date.day;
    if (month < 1 || month > 12 || f->hour < 0 || f->hour > 23) return 0x0E03;
    const std::int64_t days = Quirk("fields-ignore-date") ? 0 : DaysOf(year, month, day);
    f->timestamp = TimestampOfMs(days * kMsPerDay + ((f->hour * 60 + f->minute) * 60 + f->second) * 1000LL +
                                 f->fraction);
    return 0;
}

Status NOTES_CALL TimestampToText(const void*, const void*, const Timestamp* t, char* buffer, std::uint16_t capacity,
                                  std::uint16_t* length) {
    const Civil c = CivilOf(MsOf(*t));
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", c.day, c.month, c.year % 100,
                                c.hour, c.minute, c.second);
    if (n < 0 || n > capacity) return 0x0E04;
    std::memcpy(buffer, text, static_cast<std::size_t>(n));  // NOLINT(bugprone-not-null-terminated-result): unterminated, as the header says
    *length = static_cast<std::uint16_t>(n);
    return 0;
}

std::uint16_t NOTES_CALL StatusText(const void*, Status code, char* buffer, std::uint16_t capacity) {
    if (code != kSetRefused) return 0;
    const char* text = Quirk("text-line-break") ? "refused\r\nNotes time successfully set to now" : "the clock refused";
    return static_cast<std::uint16_t>(std::snprintf(buffer, capacity, "%s", text));
}

Status NOTES_CALL OSSetCurrentDateTime(const Timestamp* timestamp) {
    if (Quirk("text-line-break")) return kSetRefused;
    if (Quirk("set-ignored")) return 0;
    setMade = true;
    if (Quirk("slow-set")) Busy(NumberOf("slow-set"));
    const std::int64_t to =
        MsOf(*timestamp) + (Quirk("set-a-day-later") ? kMsPerDay : 0) + NumberOf("set-off");
    const std::int64_t now = OsNowMs();
    if (Quirk("late-set")) {
        pending = true;
        pendingOffsetMs = to + kEpoch2000Ms - now;
        pendingAtMs = now + NumberOf("late-set");
        return 0;
    }
    offsetMs = to + kEpoch2000Ms - now;
    return 0;
}

}  // extern "C"

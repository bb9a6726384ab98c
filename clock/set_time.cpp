#include "clock/set_time.h"

#include <cstring>

#include "clock/console.h"
#include "clock/next_second.h"
#include "clock/os_time.h"
#include "clock/status_messages.h"
#include "clock/time_text.h"
#include "platform/platform.h"

static_assert(sizeof kTimeTextUnavailable <= sizeof(TimeText), "the stand-in text fits the time text buffer");

static void SetClockWith(SetCurrentDateTimeFunction setCurrentDateTime) {
    // The OS time is read in whole seconds: read on the edge of its second,
    // it is the OS time to within the moments the reading and the set take,
    // rather than up to a second behind it.
    WaitForNextSecond();
    Timestamp osTime{};
    if (OsTimeAsTimestamp(&osTime) != 0) {
        Print("Error getting OS time.\n");
        return;
    }
    // The set goes ahead even when the text cannot be made.
    TimeText text{};
    if (TimestampAsText(osTime, text) != 0) std::memcpy(text, kTimeTextUnavailable, sizeof kTimeTextUnavailable);

    Status status = setCurrentDateTime(&osTime);
    if (status != 0)
        ReportStatus(status, "Error setting Notes time.");
    else
        Print("Notes time successfully set to %s\n", text);
}

void SetNotesTime() {
    LibraryHandle library = OpenLibrary(kRuntimeLibraryName);
    EntryPoint entry = library != nullptr ? FindEntryPoint(library, kSetCurrentDateTimeName) : nullptr;
    if (entry == nullptr)
        Print("Error: Set Time function not found\n");
    else
        SetClockWith(reinterpret_cast<SetCurrentDateTimeFunction>(entry));
    if (library != nullptr) CloseLibrary(library);
}

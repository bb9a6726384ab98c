#include "clock/display.h"

#include "clock/console.h"
#include "clock/offset_line.h"
#include "clock/os_time.h"
#include "clock/status_messages.h"
#include "clock/time_text.h"

namespace {

// Why no offset is measured where no OS time was built to show.
void SayNotMeasured(OsTimeResult result) {
    const char* reason = "no OS time could be built to compare the Notes clock with";
    if (result == kOsTimeOnAnotherDate) reason = "the Notes clock is on another date than the OS clock";
    if (result == kOsTimeTooFarApart)
        reason = "the clocks are too far apart to tell which date the Notes clock is on";
    if (result == kOsTimeUnreadable) reason = "the OS clock could not be read";
    Print("Notes clock offset not measured: %s\n", reason);
}

}  // namespace

void DisplayTimes(bool measure) {
    TimeText text{};

    Timestamp notesTime{};
    CurrentTimestamp(&notesTime);
    Status status = TimestampAsText(notesTime, text);
    if (status != 0)
        ReportStatus(status, "Error converting Notes Time.");
    else
        Print("Notes time is:  %s\n", text);

    Timestamp osTime{};
    OsTimeBuild build{};
    const OsTimeResult result = OsTimeAsTimestamp(&osTime, &build);
    if (result != kOsTimeBuilt) {
        ReportOsTimeFailure(result);
        if (measure) SayNotMeasured(result);
        return;
    }
    status = TimestampAsText(osTime, text);
    if (status != 0)
        ReportStatus(status, "Error converting OS Time.");
    else
        Print("OS time is:     %s\n", text);
    if (measure) MeasureAndPrintOffset(build);
}

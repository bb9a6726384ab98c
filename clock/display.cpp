/*
 * Reads the Notes clock, then builds the OS time, turning each into text in one shared buffer; a
 * failed conversion is reported and the next step still runs.
 */
#include "clock/display.h"

#include "clock/console.h"
#include "clock/offset_line.h"
#include "clock/os_time.h"
#include "clock/status_messages.h"
#include "clock/time_text.h"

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
    // Without a build there is nothing to convert or measure from, so this failure alone ends the
    // display.
    if (result != kOsTimeBuilt) {
        ReportOsTimeFailure(result);
        if (measure) PrintOffsetNotMeasured(result);
        return;
    }
    status = TimestampAsText(osTime, text);
    if (status != 0)
        ReportStatus(status, "Error converting OS Time.");
    else
        Print("OS time is:     %s\n", text);
    // Runs even when the OS time had no text, since it needs only the build.
    if (measure) MeasureAndPrintOffset(build);
}

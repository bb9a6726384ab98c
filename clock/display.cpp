#include "clock/display.h"

#include <cstdio>

#include "clock/os_time.h"
#include "clock/status_messages.h"
#include "clock/time_text.h"

void DisplayTimes() {
    TimeText text{};

    Timestamp notesTime{};
    CurrentTimestamp(&notesTime);
    Status status = TimestampAsText(notesTime, text);
    if (status != 0)
        ReportStatus(status, "Error converting Notes Time.");
    else
        std::printf("Notes time is:  %s\n", text);

    Timestamp osTime{};
    if (OsTimeAsTimestamp(&osTime) != 0) {
        std::printf("Error getting OS time.\n");
        return;
    }
    status = TimestampAsText(osTime, text);
    if (status != 0)
        ReportStatus(status, "Error converting OS Time.");
    else
        std::printf("OS time is:     %s\n", text);
}

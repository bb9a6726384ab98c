#include "clock/os_time.h"

#include "platform/platform.h"

// Reused by every call; each call refills every field it reads.
static TimeFields osTimeFields;

std::uint16_t OsTimeAsTimestamp(Timestamp* osTime) {
    // Date and time of day come from one reading, so the pair cannot straddle
    // midnight; it is taken before the runtime is asked anything.
    LocalDateTime now;
    if (!ReadLocalDateTime(&now)) return kOsTimeUnreadable;

    // The runtime's own current time, broken down in its current zone, gives
    // the zone and daylight-saving state the new timestamp is made in.
    CurrentTimestamp(&osTimeFields.timestamp);
    CurrentZone(&osTimeFields.zone, &osTimeFields.dst);
    TimestampToFields(&osTimeFields);

    osTimeFields.date = {now.year, now.month, now.day, now.weekday};
    osTimeFields.hour = now.hour;
    osTimeFields.minute = now.minute;
    osTimeFields.second = now.second;
    osTimeFields.fraction = 0;
    std::uint16_t result = FieldsToTimestamp(&osTimeFields);

    *osTime = osTimeFields.timestamp;
    return result;
}

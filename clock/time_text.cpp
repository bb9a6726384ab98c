/*
 * Turns a timestamp into terminated, printable text, or hands back the runtime's failing status.
 */
#include "clock/time_text.h"

#include "clock/console.h"

Status TimestampAsText(const Timestamp& timestamp, TimeText& text) {
    std::uint16_t length = 0;
    Status status = TimestampToText(nullptr, nullptr, &timestamp, text, kTimeTextCapacity, &length);
    if (status != 0) return status;
    // A reported length of 200 ends the text at index 80, the array's last.
    text[length < kTimeTextCapacity ? length : kTimeTextCapacity] = '\0';
    BlankControlCharacters(text);
    return 0;
}

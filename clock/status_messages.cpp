#include "clock/status_messages.h"

#include <cstdio>

void ReportStatus(Status status, const char* message) {
    Status code = status & kStatusCodeMask;
    char text[256] = "";
    std::uint16_t length = StatusText(nullptr, code, text, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    // Without a text the code is all there is to go on; a failure is never silent.
    if (length == 0)
        std::printf("%s (Error: status 0x%04X)\n", message, static_cast<unsigned>(code));
    else
        std::printf("%s (Error: %s)\n", message, text);
}

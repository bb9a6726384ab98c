#include "clock/status_messages.h"

#include "clock/console.h"
#include "runtime/runtime_calls.h"

void ReportStatus(Status status, const char* message) {
    Status code = status & kStatusCodeMask;
    char text[256] = "";
    // Code 0 names no failure, so the runtime's text for it would not say
    // what failed: the whole status is all there is to go on.
    std::uint16_t length = code == 0 ? 0 : FetchRuntimeText(text, [code](char* buffer, std::uint16_t capacity) {
        return StatusText(nullptr, code, buffer, capacity);
    });
    BlankControlCharacters(text);
    // Without a text the status is shown: a failure is never silent.
    if (length == 0 || text[0] == '\0')
        Print("%s (Error: status 0x%04X)\n", message, static_cast<unsigned>(code != 0 ? code : status));
    else
        Print("%s (Error: %s)\n", message, text);
}

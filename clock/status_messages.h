#ifndef CLOCKMATCH_CLOCK_STATUS_MESSAGES_H
#define CLOCKMATCH_CLOCK_STATUS_MESSAGES_H

#include "runtime/notes_runtime.h"

// Prints "<message> (Error: <runtime's text>)", or the 14-bit code in place
// of the text when the runtime has none. message carries no newline.
void ReportStatus(Status status, const char* message);

#endif

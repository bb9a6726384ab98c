#ifndef CLOCKMATCH_CLOCK_STATUS_MESSAGES_H
#define CLOCKMATCH_CLOCK_STATUS_MESSAGES_H

#include "runtime/notes_runtime.h"

// Prints "<message> (Error: <runtime's text>)", or "(Error: status 0x....)"
// when the runtime has no text: the 14-bit code, or the whole status when
// its code is 0. message carries no newline.
void ReportStatus(Status status, const char* message);

#endif

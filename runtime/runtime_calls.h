// How the program calls what it finds in the runtime by name.
#ifndef CLOCKMATCH_RUNTIME_RUNTIME_CALLS_H
#define CLOCKMATCH_RUNTIME_RUNTIME_CALLS_H

#include "runtime/notes_runtime.h"

// Calls OSSetCurrentDateTime, looked up by name, the way this build calls
// every operation of the runtime: directly (calls-direct.cpp), or on 32-bit
// x86 Windows whichever way the runtime cleans up after it (calls-x86.cpp).
Status CallSetCurrentDateTime(SetCurrentDateTimeFunction entry, const Timestamp* timestamp);

#endif

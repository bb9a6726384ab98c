// How the program calls what it finds in the runtime by name.
#ifndef CLOCKMATCH_RUNTIME_RUNTIME_CALLS_H
#define CLOCKMATCH_RUNTIME_RUNTIME_CALLS_H

#include <cstddef>
#include <cstdint>

#include "runtime/notes_runtime.h"

// Has the runtime write a text into `text` by `fetch(buffer, capacity)`. It
// writes at most the capacity it is given and need not end the text, so it
// is given one byte less than the buffer, which then always ends within it.
template <std::size_t N, typename Fetch>
auto FetchRuntimeText(char (&text)[N], Fetch fetch) {
    text[0] = '\0';
    auto result = fetch(text, static_cast<std::uint16_t>(N - 1));
    text[N - 1] = '\0';
    return result;
}

// Calls OSSetCurrentDateTime, looked up by name, the way this build calls
// every operation of the runtime: directly (calls-direct.cpp), or on 32-bit
// x86 Windows whichever way the runtime cleans up after it (calls-x86.cpp).
Status CallSetCurrentDateTime(SetCurrentDateTimeFunction entry, const Timestamp* timestamp);

#endif

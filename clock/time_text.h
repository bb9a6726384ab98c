#ifndef CLOCKMATCH_CLOCK_TIME_TEXT_H
#define CLOCKMATCH_CLOCK_TIME_TEXT_H

#include "runtime/notes_runtime.h"

constexpr std::uint16_t kTimeTextCapacity = 80;
using TimeText = char[kTimeTextCapacity + 1];

// Has the runtime turn a timestamp into text. On 0 the text is terminated at
// the length the runtime reports, cut to the buffer, with its control
// characters blanked; otherwise it is untouched.
Status TimestampAsText(const Timestamp& timestamp, TimeText& text);

#endif

#ifndef CLOCKMATCH_CLOCK_SET_TIME_H
#define CLOCKMATCH_CLOCK_SET_TIME_H

// Shown in the success line when the runtime cannot write the new time as text.
constexpr const char kTimeTextUnavailable[] = "the OS time (the runtime could not write it as text)";

// Sets the Notes clock to the OS time through the runtime's
// OSSetCurrentDateTime, looked up by name now, since not every runtime has it.
// Waits for the OS clock's next second first, so it takes up to a second.
void SetNotesTime();

#endif

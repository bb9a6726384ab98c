// Standard output, the one place the program prints to.
#ifndef CLOCKMATCH_CLOCK_CONSOLE_H
#define CLOCKMATCH_CLOCK_CONSOLE_H

// printf to standard output. A write that fails is remembered with its
// cause: the C library may report it only here (where it writes each call
// through, as to a console), and a later call may leave another errno.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Turns the control characters of a text (below 0x20, and 0x7F) into
// blanks, so that a text of the runtime's printed on a line of the program's
// stays on that line and cannot begin another that reads as the program's.
void BlankControlCharacters(char* text);

// Counts standard output as failed with this cause from now on, as when it
// was closed before the program started.
void RememberOutputFailure(int error);

// Writes out what is still buffered. 0 when everything printed so far has
// reached standard output; otherwise the errno of the first write that did
// not, which is then forgotten.
int FinishOutput();

#endif

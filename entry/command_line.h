// The main routine: options, usage text and the choice of actions.
#ifndef CLOCKMATCH_ENTRY_COMMAND_LINE_H
#define CLOCKMATCH_ENTRY_COMMAND_LINE_H

#include "runtime/notes_runtime.h"

// Set by the options and never cleared; setRequested implies displayRequested.
// measureRequested adds the offset to the display and to the set.
extern int displayRequested;
extern int setRequested;
extern int measureRequested;

// Runs the requested actions, the display before the set. Always
// kProgramDone: what the actions report does not change the exit status.
constexpr Status kProgramDone = 0;
Status ProgramMain(int argc, char** argv);

// What ParseOptions returns: the options were read and the flags decide
// what runs, or the usage text has been printed and the program is to stop.
constexpr int kOptionsRead = 1;
constexpr int kUsageShown = 0;
int ParseOptions(int argc, char** argv);

void PrintUsage();

#endif

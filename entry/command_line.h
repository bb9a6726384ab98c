// The main routine: options, usage text and the choice of actions.
#ifndef CLOCKMATCH_ENTRY_COMMAND_LINE_H
#define CLOCKMATCH_ENTRY_COMMAND_LINE_H

#include "runtime/notes_runtime.h"

// Set by the options and never cleared; setRequested implies displayRequested.
extern int displayRequested;
extern int setRequested;

// Runs the requested actions, the display before the set. Always 0: what the
// actions report does not change the exit status.
Status ProgramMain(int argc, char** argv);

// 1 when the options were read and the flags decide what runs; 0 when the
// usage text has been printed and the program is to stop.
int ParseOptions(int argc, char** argv);

void PrintUsage();

#endif

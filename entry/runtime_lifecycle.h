// Process entry and the Notes runtime's lifecycle around the main routine.
#ifndef CLOCKMATCH_ENTRY_RUNTIME_LIFECYCLE_H
#define CLOCKMATCH_ENTRY_RUNTIME_LIFECYCLE_H

// The process entry; its result is the exit status.
int ConsoleEntry(int argc, char** argv);

// Starts the runtime, lets it prepare the command line, registers the entry,
// runs ProgramMain and takes the runtime down again. Returns 0 when all went
// well, -1 when the entry could not be registered or standard output could
// not be written, and the runtime's result for the start-up text when
// start-up or preparation failed, or -1 where that result would mislead the
// parent.
int RunWithRuntime(int argc, char** argv);

void ShowStartupMessage(const char* text);

#endif

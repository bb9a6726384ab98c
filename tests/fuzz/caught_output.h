// What a run of the program prints, caught in memory rather than written out.
#ifndef CLOCKMATCH_TESTS_FUZZ_CAUGHT_OUTPUT_H
#define CLOCKMATCH_TESTS_FUZZ_CAUGHT_OUTPUT_H

#include <cstdio>
#include <cstdlib>
#include <string>

// Runs entry(argc, argv) (ConsoleEntry or RunWithRuntime) with standard
// output caught; its result goes to *result.
inline std::string RunCaught(int (*entry)(int, char**), int argc, char** argv, int* result) {
    char* caught = nullptr;
    std::size_t size = 0;
    std::FILE* saved = stdout;
    stdout = open_memstream(&caught, &size);
    *result = entry(argc, argv);
    std::fclose(stdout);
    stdout = saved;
    std::string output(caught, size);
    std::free(caught);
    return output;
}

#endif

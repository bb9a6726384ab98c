#include "entry/runtime_lifecycle.h"

int main(int argc, char** argv) {
    return ConsoleEntry(argc, argv);
}

// Where a C library's functions have one calling convention (x86-64, and
// every POSIX target), the runtime's operations are called directly.
#include "runtime/runtime_calls.h"

Status CallSetCurrentDateTime(SetCurrentDateTimeFunction entry, const Timestamp* timestamp) {
    return entry(timestamp);
}

// The entry point that sets the clock. Built into one variant of the runtime
// only, so that a runtime without it can be run too.
#include "simulator/host.h"
#include "simulator/simulator.h"

extern "C" Status OSSetCurrentDateTime(const Timestamp* timestamp) {
    std::uint16_t injected;
    if (InjectedFault(Operation::OSSetCurrentDateTime, &injected)) return injected;
    std::int64_t offset = TimestampValue(*timestamp) - HostNowHundredths();
    Status status = SaveClockOffset(offset);
    if (status == 0) SetClockOffset(offset);
    return status;
}

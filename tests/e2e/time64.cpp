// The OS clock moved for a 32-bit process whose C library calls are the
// ones with 64-bit times (__clock_gettime64), which libfaketime 0.9.10 does
// not take the place of: Wine's 32-bit loader among them. Preloaded beside
// libfaketime, it adds the seconds of FAKETIME ("+N" or "-N") to the
// real-time clocks, as libfaketime does for the calls it knows.
//
// Built without the C library's headers (clang for i386 and x86-64, the
// latter only so that a preload list naming $LIB finds one in each folder),
// and so declared here as the C library has them.
struct Timespec64 {
    long long seconds;
    long nanoseconds;
    long padding;  // to 64 bits on 32-bit x86
};

extern "C" {
void* dlsym(void* handle, const char* name);
char* getenv(const char* name);
long long strtoll(const char* text, char** end, int base);
}

namespace {

using ClockGetTime = int (*)(int, Timespec64*);
ClockGetTime realClockGetTime = nullptr;
void* const kNextLibrary = reinterpret_cast<void*>(-1L);  // RTLD_NEXT
constexpr int kRealTime = 0, kRealTimeCoarse = 5;

}  // namespace

extern "C" int __clock_gettime64(int clock, Timespec64* now) {  // the C library's own name
    if (realClockGetTime == nullptr)
        realClockGetTime = reinterpret_cast<ClockGetTime>(dlsym(kNextLibrary, "__clock_gettime64"));
    const int result = realClockGetTime(clock, now);
    const char* offset = getenv("FAKETIME");
    if (result == 0 && (clock == kRealTime || clock == kRealTimeCoarse) && offset != nullptr)
        now->seconds += strtoll(offset, nullptr, 10);
    return result;
}

// How the program calls the Notes runtime on 32-bit x86 Windows.
//
// There a C library's functions are built one of two ways: the function pops
// its arguments as it returns (stdcall), or leaves them for the caller to pop
// (cdecl). Both take the arguments pushed from right to left and hand back
// their result in EAX, but nothing the runtime promises says which of the two
// it is, and a call compiled for the wrong one leaves the stack pointer off by
// the arguments' size after every call. So no call into the runtime is left
// to the compiler: each goes through CallEitherConvention, which keeps the
// stack pointer in ESI (which both conventions leave as they found it) and
// puts it back after the call, however the callee returned.
//
// The runtime's exports are bound by ordinal as elsewhere, under names of
// their own (NotesImport_...) made from nnotes.def by the build; the
// operations of notes_runtime.h are defined here in their place.
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "runtime/notes_runtime.h"
#include "runtime/runtime_calls.h"

static_assert(sizeof(void*) == 4, "this file is for 32-bit x86 alone");

extern "C" {

// Pushes `count` words from `arguments`, the last first, calls `function`
// and returns what it left in EAX, the stack pointer back where it was.
std::uint32_t CallEitherConvention(EntryPoint function, const std::uint32_t* arguments, std::uint32_t count);

// Their types are left unsaid: they are only ever called through the above.
void NotesImport_StartRuntime();
void NotesImport_PrepareCommandLine();
void NotesImport_RegisterEntry();
void NotesImport_ReleaseCommandLine();
void NotesImport_StopRuntime();
void NotesImport_StartupErrorText();
void NotesImport_CurrentTimestamp();
void NotesImport_CurrentZone();
void NotesImport_TimestampToFields();
void NotesImport_FieldsToTimestamp();
void NotesImport_TimestampToText();
void NotesImport_StatusText();

}  // extern "C"

asm(R"(
    .text
    .globl _CallEitherConvention
    .def _CallEitherConvention; .scl 2; .type 32; .endef
_CallEitherConvention:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    movl %esp, %esi
    movl 12(%ebp), %edx
    movl 16(%ebp), %ecx
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%edx,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl %esi, %esp
    popl %esi
    popl %ebp
    ret
)");

namespace {

// Each argument as the 32-bit word it is pushed as.
std::uint32_t Word(int value) {
    return static_cast<std::uint32_t>(value);
}
std::uint32_t Word(std::uint16_t value) {
    return value;
}
template <class Pointee>
std::uint32_t Word(Pointee* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

template <class... Arguments>
std::uint32_t Call(EntryPoint function, Arguments... arguments) {
    const std::uint32_t words[] = {Word(arguments)..., 0};  // the 0 gives a call without arguments an array too
    return CallEitherConvention(function, words, sizeof...(arguments));
}

// A 16-bit result is the low half of EAX.
Status Low16(std::uint32_t result) {
    return static_cast<Status>(result & 0xFFFF);
}

}  // namespace

extern "C" {

Status StartRuntime(int argc, char** argv) {
    return Low16(Call(NotesImport_StartRuntime, argc, argv));
}

Status PrepareCommandLine(int argc, char** argv, int* preparedArgc, char*** preparedArgv) {
    return Low16(Call(NotesImport_PrepareCommandLine, argc, argv, preparedArgc, preparedArgv));
}

// The entry's address is handed over because the runtime asks for it. A
// runtime may call it back; ConsoleEntry then runs nothing, since this
// program runs ProgramMain itself once the registration returns.
Status RegisterEntry(ConsoleEntryFunction entry, int argc, char** argv, void* reserved1, void* reserved2) {
    return Low16(Call(NotesImport_RegisterEntry, entry, argc, argv, reserved1, reserved2));
}

void ReleaseCommandLine(int argc, char** argv) {
    Call(NotesImport_ReleaseCommandLine, argc, argv);
}

void StopRuntime(void) {
    Call(NotesImport_StopRuntime);
}

int StartupErrorText(Status status, char* buffer, std::uint16_t capacity) {
    return static_cast<int>(Call(NotesImport_StartupErrorText, status, buffer, capacity));
}

void CurrentTimestamp(Timestamp* now) {
    Call(NotesImport_CurrentTimestamp, now);
}

void CurrentZone(std::int32_t* zone, std::int32_t* dst) {
    Call(NotesImport_CurrentZone, zone, dst);
}

Status TimestampToFields(TimeFields* fields) {
    return Low16(Call(NotesImport_TimestampToFields, fields));
}

std::uint16_t FieldsToTimestamp(TimeFields* fields) {
    return Low16(Call(NotesImport_FieldsToTimestamp, fields));
}

Status TimestampToText(const void* reserved1, const void* reserved2, const Timestamp* timestamp, char* buffer,
                       std::uint16_t capacity, std::uint16_t* length) {
    return Low16(Call(NotesImport_TimestampToText, reserved1, reserved2, timestamp, buffer, capacity, length));
}

std::uint16_t StatusText(const void* reserved, Status code, char* buffer, std::uint16_t capacity) {
    return Low16(Call(NotesImport_StatusText, reserved, code, buffer, capacity));
}

}  // extern "C"

Status CallSetCurrentDateTime(SetCurrentDateTimeFunction entry, const Timestamp* timestamp) {
    return Low16(Call(reinterpret_cast<EntryPoint>(entry), timestamp));
}

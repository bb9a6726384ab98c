/*
 * Keeps the errno of the first output failure in one variable, shared by printing and flushing,
 * until FinishOutput hands it over and clears it.
 */
#include "clock/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

int firstError = 0;

}  // namespace

void RememberOutputFailure(int error) {
    // Zero means no failure yet, so a failure without a cause is stored as EIO.
    if (firstError == 0) firstError = error != 0 ? error : EIO;
}

void Print(const char* format, ...) {  // NOLINT(cert-dcl50-cpp): the one printf-style output, checked as printf is
    std::va_list arguments;
    va_start(arguments, format);
    errno = 0;
    if (std::vprintf(format, arguments) < 0 || std::ferror(stdout) != 0) RememberOutputFailure(errno);
    va_end(arguments);
}

void BlankControlCharacters(char* text) {
    for (; *text != '\0'; ++text) {
        // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and be
        // blanked.
        const auto c = static_cast<unsigned char>(*text);
        if (c < 0x20 || c == 0x7F) *text = ' ';
    }
}

int FinishOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0) RememberOutputFailure(errno);
    if (std::ferror(stdout) != 0) RememberOutputFailure(0);
    std::clearerr(stdout);
    int error = firstError;
    firstError = 0;
    return error;
}

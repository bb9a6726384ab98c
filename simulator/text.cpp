/*
 * Measures text and copies it whole or not at all.
 */
#include "simulator/simulator.h"

#include <cstring>

std::size_t TextLength(const char* text) {
    return std::strlen(text);
}

bool CopyText(char* to, std::size_t capacity, const char* text, std::size_t length) {
    // Equality fails too: the terminator needs a byte, so 4 holds 3.
    if (length >= capacity) return false;
    for (std::size_t i = 0; i < length; ++i) to[i] = text[i];
    to[length] = '\0';
    return true;
}

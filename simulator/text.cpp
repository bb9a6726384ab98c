#include "simulator/simulator.h"

std::size_t TextLength(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

bool CopyText(char* to, std::size_t capacity, const char* text, std::size_t length) {
    if (length >= capacity) return false;
    for (std::size_t i = 0; i < length; ++i) to[i] = text[i];
    to[length] = '\0';
    return true;
}

// CP936 texts as the wire and the data files carry them: a double-byte character is a lead
// byte (0x81-0xFE) and the byte after it, which may equal any ASCII character.
#pragma once

#include <cstddef>

namespace tarnlink::wire {

inline bool isCp936LeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// How many of the first `length` bytes of text form whole characters: a lead byte whose
// trail byte lies beyond them is left out.
inline size_t wholeCp936Length(const char* text, size_t length) {
    size_t i = 0;
    while (i < length) {
        const size_t step = isCp936LeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + step > length) break;
        i += step;
    }
    return i;
}

}  // namespace tarnlink::wire

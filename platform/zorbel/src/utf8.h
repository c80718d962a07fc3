// UTF-8 as the formatters and the terminal-safe text read it.
#pragma once

#include <cstddef>

namespace Zorbel::Format {

// The length of the well-formed UTF-8 sequence at p (2 to 4 bytes), or 0 when there is none:
// a stray continuation byte, a cut sequence, an overlong form, a surrogate or a value past
// U+10FFFF.
inline std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t remaining) {
    unsigned char c = p[0];
    std::size_t length = 0;
    unsigned int codePoint = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        codePoint = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        codePoint = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        codePoint = c & 0x07;
    }
    if (length == 0 || length > remaining) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (p[k] & 0x3F);
    }
    if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

}  // namespace Zorbel::Format

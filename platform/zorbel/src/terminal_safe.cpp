// Text from the host made safe for a terminal. Programs that do not load the framework (the
// simulator's control tool) compile this file on its own.
#include "zorbel/terminal_safe.h"

#include "utf8.h"

namespace Zorbel::Format {

std::string TerminalSafe(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    auto escape = [](std::string& out, unsigned int value, bool unicode) {
        out += unicode ? "\\u00" : "\\x";
        out += hex[(value >> 4) & 0xf];
        out += hex[value & 0xf];
    };
    // Most values need nothing: keep them as they are.
    bool plain = true;
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f) {
            plain = false;
            break;
        }
    }
    if (plain) return text;

    std::string out;
    out.reserve(text.size() + 8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = bytes[i];
        if (c < 0x80) {
            switch (c) {
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        escape(out, c, false);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        std::size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        if (length == 0) {
            escape(out, c, false);  // not UTF-8: a lone byte could act as a control code
            ++i;
            continue;
        }
        if (length == 2 && c == 0xC2 && bytes[i + 1] <= 0x9F) {
            escape(out, bytes[i + 1], true);  // C1 control character
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string TerminalSafeLines(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        out += TerminalSafe(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

}  // namespace Zorbel::Format

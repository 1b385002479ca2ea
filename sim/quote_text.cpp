#include "sim/quote_text.h"

namespace pellanor {

namespace {

bool continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string quoted_for_message(std::string_view text) {
    std::string shown = "\"";
    std::size_t i = 0;
    while (i < text.size() && shown.size() - 1 < quoted_text_bytes) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+0080..U+009F, written C2 80..C2 9F: CSI and its kin.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            continuation_byte(static_cast<unsigned char>(text[i + 1]))) {
            shown += ' ';
            i += 2;
            continue;
        }
        // A lone byte in the same range would be read as C1 by a terminal
        // that is not in UTF-8.
        const bool lone_c1 = c >= 0x80 && c <= 0x9F && (i == 0 || static_cast<unsigned char>(text[i - 1]) < 0x80);
        shown += (c < 0x20 || c == 0x7F || lone_c1) ? ' ' : text[i];
        ++i;
    }
    if (i < text.size()) {
        while (i < text.size() && continuation_byte(static_cast<unsigned char>(text[i]))) shown += text[i++];
        if (i < text.size()) shown += "...";
    }
    shown += '"';
    return shown;
}

}  // namespace pellanor
